// VRAM write tracking of the config.yaml pack. Every CPU-to-VRAM upload is
// kept as a snapshot (Source) with the rectangles where it still lies
// intact (fragments); writes and copies cut those down, and a snapshot
// nothing refers to any more is retired: its palette records are dumped
// (dump_requests.h) and it is dropped. Snapshot pixels are bounded by the
// pack's hash_cache_bytes_limit, the oldest evicted first.
//
// The arguments are those of the GPU's tracker port (gpu/renderer/hd_port.h)
// plus the VRAM the session reads, so the session forwards its events
// as they come. One thread at a time (the one that delivers VRAM events);
// a null pack does nothing.
#pragma once
#include "hd_textures/tracking/tracking_types.h"

#include <cstddef>

// A VRAM area is about to be overwritten (x, y wrap at 1024 and 512). A
// zero side does nothing; one above 1024 or 512 resets all tracking.
void note_vram_write(YamlTexturePack* pack, i32 x, i32 y, i32 w, i32 h);
// A CPU-to-VRAM upload has landed; `pixels` are its w x h halfwords, row by
// row. Cuts like a write, then tracks the upload unless it wraps; true
// when a snapshot was recorded.
bool note_vram_upload(YamlTexturePack* pack, i32 x, i32 y, i32 w, i32 h, const u16* pixels);
// A VRAM-to-VRAM copy begins. 1: it is pending, call finish_vram_copies
// (page_candidates.h) when it has run; 0: the caller notes a write of the
// destination itself.
i32 note_vram_copy(YamlTexturePack* pack, i32 src_x, i32 src_y, i32 dst_x, i32 dst_y, i32 w, i32 h,
                   const u16* vram, u64 vram_halfwords);
// The GPU was reset or an event left VRAM: pending dumps are flushed and
// everything is dropped (pending snapshots stay when the flush fails).
void reset_tracking(YamlTexturePack* pack);

// A new snapshot of a VRAM rectangle, queued as pending; null when the
// budget refuses it.
SourceRef take_source_snapshot(YamlTexturePack* pack, const VramRect& rect, const u16* vram, u8 kind);
// Dumps and drops the pending snapshots no fragment or page snapshot holds.
void retire_sources(YamlTexturePack* pack);
// Dumps the records of every pending snapshot and waits for the writer to
// go idle. 1, or -1 with the reason in message (cut to `size` bytes).
i32 flush_pending_dumps(YamlTexturePack* pack, char* message, size_t size);
// Moves the tracking of `old_pack` into the freshly loaded `new_pack`
// (snapshots cloned; the dump history shared when both have the same
// root). False leaves new_pack's tracking empty.
bool carry_tracking(YamlTexturePack* new_pack, YamlTexturePack* old_pack);
