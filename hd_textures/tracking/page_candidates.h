// Which replacements cover the texture area a draw samples: "texupload"
// entries found through the intact fragments of tracked uploads, and
// "texpage" entries found by hashing page rectangles, each checked against
// the palette in VRAM, clipped to the window, de-duplicated and ordered
// (texpage first, larger first, earlier entry first). Answers are memoized
// until VRAM changes under them.
#pragma once
#include "hd_textures/tracking/tracking_types.h"

#include <cstddef>

// Per-lookup budgets: beyond any of them the answer is -1 (the pack message
// "page candidate geometry/hash budget exceeded" is given once a pack).
constexpr u32 LOOKUP_MAX_INDEXES = 4096;
constexpr u32 LOOKUP_MAX_PAGE_RECTS = 4096;
constexpr u64 LOOKUP_MAX_HASH_BYTES = 0x400000;
constexpr u32 LOOKUP_MAX_GATHERED = 256;

// 1: candidates written to out (*count of them); 0: no valid page area or
// nothing covers it; 2: an ambiguous replacement covers it (nothing
// written); -1: bad arguments, a budget exceeded, more than 64 survivors,
// more than `capacity`, or no memory. *count is 0 unless the answer is 1.
// `semi` is nonzero for a semi-transparent draw.
i32 find_page_candidates(YamlTexturePack* pack, const TextureQuery* request, i32 semi, PageCandidate* out,
                         size_t capacity, size_t* count);
// A VRAM copy begun by note_vram_copy has landed: uploads it wrote into are
// snapshot again and the memo is emptied. 1 when a copy was pending.
i32 finish_vram_copies(YamlTexturePack* pack, const u16* vram, u64 vram_halfwords);
