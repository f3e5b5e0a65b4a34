// The CD-ROM drive's disc access: the only way the drive reaches disc data.
// It merges the mounted image with the mod runtime's disc plan (appended
// sectors, sector patches, a virtual track list with added audio tracks).
// Every operation takes the mounted image, which may be null: reads then
// fail and track questions answer as for an empty drive. No state of its
// own beyond the plan queries it calls.
#pragma once
#include "platform/types.h"

struct DiscImage;

// A new image opened on path; null (nothing left behind) when it fails.
DiscImage* cdrom_open_disc(const char* path);
void cdrom_close_disc(DiscImage* image);   // null is ignored

// Sector reads: user data needs 2048 bytes of room, raw and audio 2352.
// Appended sectors are tried before the image; patches follow every
// successful read (never a virtual-track read).
bool cdrom_read_user_sector(DiscImage* image, i32 lba, u8* out, i32 capacity);
bool cdrom_read_raw_sector(DiscImage* image, i32 lba, u8* out, i32 capacity);
bool cdrom_read_audio_sector(DiscImage* image, i32 lba, u8* out, i32 capacity);

// Track table: the virtual list when the plan has one, else the image's
// (with one more track when sectors are appended). Unknown tracks start at 0.
i32  cdrom_track_count(DiscImage* image);
i32  cdrom_track_start_lba(DiscImage* image, i32 track);   // INDEX 01
i32  cdrom_track_first_lba(DiscImage* image, i32 track);   // where its region begins
bool cdrom_track_is_audio(DiscImage* image, i32 track);
i32  cdrom_leadout_lba(DiscImage* image);
// The same questions without the virtual track list.
i32  cdrom_image_track_start_lba(DiscImage* image, i32 track);
i32  cdrom_image_track_first_lba(DiscImage* image, i32 track);
bool cdrom_image_track_is_audio(DiscImage* image, i32 track);

// The plan queries the layer calls. The mod runtime (above the devices)
// installs its plan at start-up; tests install their own. Null, the
// default, is no plan: the disc is the image alone.
struct CdromDiscPlan {
    u32 (*appended_base_lba)();
    u32 (*extend_disc_length)(i32 length);
    bool (*read_appended_sector)(u32 lba, i32 raw, u8* out, u32 capacity);
    void (*patch_disc_sector)(i32 lba, i32 kind, u8* data, i32 length);
    i32 (*virtual_track_count)();
    u32 (*virtual_track_start)(i32 n);
    i32 (*read_virtual_track_sector)(u32 lba, u8* out, u32 capacity, i32* source_lba);
};
void cdrom_set_disc_plan(const CdromDiscPlan* plan);
