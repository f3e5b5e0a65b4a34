// The mod runtime's disc plan as the CD-ROM drive queries it. Each query
// answers as if no mod were active while the plan is off. Kinds: 0 = user
// data (2048 bytes), 1 = raw sector (2352 bytes).
#pragma once
#include "platform/types.h"

// First appended LBA (the disc length before extension), 0 when none.
u32  modrt_get_appended_base_lba();
// The larger of `length` and the end of the last appended extent.
u32  modrt_extend_disc_length(i32 length);
// An appended sector (user data, or a raw sector built around the stored
// 2336-byte body); false outside the appended extents or when `out` is too
// small.
bool modrt_read_appended_sector(u32 lba, i32 raw, u8* out, u32 capacity);
// Applies the plan's guarded writes to a sector just read, in place.
void modrt_patch_disc_sector(i32 lba, i32 kind, u8* data, i32 length);
// Virtual track list: count (0 when not in use), start LBA of track n
// (0 = the lead-out), and reads of added tracks: 1 copied, 2 read
// *source_lba from the image instead, 0 not an added track.
i32  modrt_get_virtual_track_count();
u32  modrt_get_virtual_track_start(i32 n);
i32  modrt_read_virtual_track_sector(u32 lba, u8* out, u32 capacity, i32* source_lba);

// Hands the plan above to the CD-ROM drive's disc access (start-up).
void modrt_install_disc_plan();
