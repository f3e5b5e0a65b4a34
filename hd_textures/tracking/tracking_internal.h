// What the files of the tracking room share among themselves.
#pragma once
#include "hd_textures/tracking/tracking_types.h"

#include <cstddef>

inline u64 source_bytes(const Source& s) { return (u64)s.width * s.height * 2; }

// A snapshot of `rect` read from rows `stride` halfwords apart starting at
// `first`; null when the budget refuses it (see take_source_snapshot).
SourceRef snapshot_rows(YamlTexturePack* pack, const VramRect& rect, const u16* first, size_t stride, u8 kind);
// Forget what a write of `rect` makes stale: memo answers whose page or
// palette row it touches, hashed rectangles it overlaps.
void forget_written_lookups(YamlTexturePack* pack, const VramRect& rect);
// Writes text into a caller's message buffer (cut to fit; nothing for null
// or size 0).
void put_message(char* message, size_t size, const char* text);
