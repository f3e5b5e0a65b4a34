// The HD replacement of a textured primitive: in the HD-texture mode (and
// with no texture bank selected) the texture packs are asked for an image
// for the primitive's page, CLUT and texel box, and the image is kept as a
// GL texture in a cache of 256 entries under a byte budget (128 MiB),
// keyed by the answer's (key, generation); the least recently used
// textures go first. The context's thread.
#pragma once
#include "platform/types.h"

constexpr i32 GL_HD_CACHE_ENTRIES = 256;
constexpr u64 GL_HD_CACHE_BUDGET = 128ull << 20;

// What the primitive's vertices carry: the texture (0: none, draw the
// native texels), the page texel of the image's top-left corner and the
// texel extent it covers, and the rule the program draws it with.
struct GlHdDraw {
    u32 texture;
    i32 source[4];
    i32 mode;
};

// Asks for and, when needed, uploads the primitive's replacement; `box`
// is u min, v min, u max, v max. `out` is all zero when there is none.
void gl_hd_replacement(u32 page, u32 clut_x, u32 clut_y, const i32* box, bool semi, GlHdDraw* out);

struct GlHdCacheStats {
    i32 entries;
    u64 bytes;
};
GlHdCacheStats gl_hd_cache_stats();
// Test seam: another budget (0: the standard one).
void gl_hd_cache_set_budget(u64 bytes);
// Shutdown: every texture deleted (with a context) or forgotten.
void gl_hd_cache_release(bool with_context);
