// XXH3-64 (seed 0, default secret) of VRAM halfwords, as the texture names
// and the lookups use it: the bytes hashed are the halfwords in
// little-endian order. Staged through a stack buffer; no heap use, so it may
// run on the draw path. 0 doubles as "no hash".
#pragma once
#include "platform/types.h"

#include <cstddef>

constexpr size_t VRAM_HALFWORDS = 1024 * 512;

// `count` halfwords from `words`; 0 when count exceeds the whole of VRAM or
// the pointer is null with a nonzero count.
u64 hash_vram_words(const u16* words, size_t count);
// Rows y..y+h-1, w halfwords each from column x, of the 1024 x 512 VRAM
// array (`length` halfwords long); 0 for a short or null array, an empty
// rectangle or one that leaves VRAM (no wrap-around).
u64 hash_vram_rect(const u16* vram, size_t length, u16 x, u16 y, u16 w, u16 h);
// Rows of any halfword buffer: h rows of w halfwords, `stride` halfwords
// apart (the same digest as hashing the rows one after another). No checks.
u64 hash_halfword_rows(const u16* first, size_t stride, u32 w, u32 h);
