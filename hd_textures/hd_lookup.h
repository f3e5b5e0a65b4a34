// The draw-time question of the OpenGL backend: does the texture area a
// textured polygon samples have a replacement image? The answer is a single
// replacement or a composition of several (kind 4), mapped onto the page's
// texel coordinates, keyed for the renderer's texture cache by (key,
// generation). A draw that dumping should see is requested here too.
#pragma once
#include "gpu/renderer/hd_port.h"

enum : i32 {
    HD_KIND_HASHES = 1,
    HD_KIND_YAML = 2,
    HD_KIND_YAML_SEMI = 3,   // the name carries the semi-transparent mark
    HD_KIND_COMPOSITION = 4,
};

// HdReplacement (gpu/renderer/hd_port.h) carries one of these kinds.

// 1 when `out` holds a replacement (release it with hd_release_replacement),
// else 0. `window` is the texture window word in the layout of GP0(E2);
// `semi` is nonzero for a semi-transparent draw.
int hd_lookup_replacement(u32 texpage, u32 clut_x, u32 clut_y, const UvBox* uv_box, u32 window, int semi,
                          HdReplacement* out);
// Releases what the answer holds and zeroes it; null is fine.
void hd_release_replacement(HdReplacement* out);
