// Texture dumps of the config.yaml pack. A draw records on the snapshot it
// samples which rectangle it used with which palette (PaletteRecord); the
// records become PNG files under the pack's "dumps" folder when the
// snapshot retires, when the record budget (8192) is full, at a checkpoint
// (at most once a second, on every 256th request) or at a flush. A name
// among the last 8192 dumped is not dumped again. Requesters wait while the
// worker holds 8 jobs or 32 MiB of images.
#pragma once
#include "hd_textures/tracking/tracking_types.h"

#include <cstddef>

constexpr u32 DUMP_QUEUE_MAX_JOBS = 8;
constexpr u64 DUMP_QUEUE_MAX_BYTES = 32ull * 1024 * 1024;

// For every textured draw while dumping is on. 1: new dump material
// recorded; 0: nothing new or not dumped; -1: dumping has failed, with the
// reason in message (cut to `size`; nothing written for null or 0). After
// one failure every request answers -1 with the same text.
i32 request_draw_dump(YamlTexturePack* pack, const TextureQuery* request, i32 semi, char* message, size_t size);
// Records one use of `source` (rect in VRAM); true when its records changed.
bool record_palette_use(YamlTexturePack* pack, Source* source, const VramRect& rect, const TextureQuery* request,
                        i32 semi);
// Turns the snapshot's records into dump jobs; `keep` false drops them
// afterwards. False when a job could not be queued (records kept).
bool dump_source_records(YamlTexturePack* pack, Source* source, bool keep);
// Dumps the changed records of every pending snapshot, keeping them. 1, or
// -1 with the reason in message.
i32 dump_checkpoint(YamlTexturePack* pack, char* message, size_t size);
