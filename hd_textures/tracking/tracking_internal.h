// What the files of the tracking room share among themselves.
#pragma once
#include "hd_textures/tracking/tracking_types.h"

#include <cstddef>

inline u64 source_bytes(const Source& s) { return (u64)s.width * s.height * 2; }

// A snapshot of `rect` read from rows `stride` halfwords apart starting at
// `first`; null when the budget refuses it (see take_source_snapshot).
SourceRef snapshot_rows(YamlTexturePack* pack, const VramRect& rect, const u16* first, size_t stride, u8 kind);
// retire_sources over the sources that lost a holder since the last call
// (pack->retire_serials), or over all when pack->retire_due says so.
void retire_dropped(YamlTexturePack* pack);
// Forget what a write of `rect` makes stale: memo answers whose page or
// palette row it touches, hashed rectangles it overlaps.
void forget_written_lookups(YamlTexturePack* pack, const VramRect& rect);
// Writes text into a caller's message buffer (cut to fit; nothing for null
// or size 0).
void put_message(char* message, size_t size, const char* text);
