// Projected triangles: a textured triangle that the GPU hands over in
// homogeneous coordinates instead of rasterising it on screen. It is
// clipped in homogeneous space (so that a vertex behind the eye never
// reaches the rasteriser), split into a fan, and each fan triangle is
// batched as a precise textured triangle whose perspective weight 1 / w
// makes the texture perspective-correct. The context's thread.
#pragma once
#include "platform/types.h"

// The values of one vertex: clip x, y and w (x / w and y / w are VRAM
// pixels), then u, v and the colour r, g, b (passed to the vertex colour
// as they are).
constexpr i32 GL_PROJECTED_VALUES = 8;
// A polygon clipped against five planes has at most 3 + 5 vertices.
constexpr i32 GL_PROJECTED_MAX_VERTICES = 8;

// The planes, in VRAM pixels: x / w from `left` to `right`, y / w from
// `top` to `bottom`; and w >= 1.
struct GlClipBounds {
    double left, right, top, bottom;
};

// Clips the triangle `in` (3 vertices) against w >= 1, x >= left w,
// x <= right w, y >= top w, y <= bottom w, in that order, in double
// precision: each plane keeps the vertices on its side and inserts the
// crossing points, every value interpolated linearly. Writes the polygon
// to `out` and answers its vertex count (below 3: nothing is left).
i32 gl_clip_projected(const double in[3][GL_PROJECTED_VALUES], const GlClipBounds& bounds,
                      double out[GL_PROJECTED_MAX_VERTICES][GL_PROJECTED_VALUES]);

// The planes of the current state: a pixel beyond the draw area, widened
// to the columns of the native-wide surface being drawn (one more column
// each side), and a row beyond it above and below.
GlClipBounds gl_projected_bounds();

// Clips the triangle in `record` (3 x 8 values, the 192-byte record) and
// batches the fan of what is left as textured triangles of the page word,
// CLUT, semi-transparency mode (-1 opaque), raw flag and, with
// `perspective`, the perspective weights; the texel limits are the box of
// the record's u and v. Answers 1 (the triangle was handled here).
i32 projected_oversize(const double* record, u32 page, u32 clut_x, u32 clut_y, i32 semi_mode, i32 raw,
                       i32 perspective);
