// The textured batcher: textured triangles and sprites turned into
// textured-batch vertices, with the texel limits that reproduce the
// console's texel choice, the check for texture pages the GPU has just
// drawn into, and the bookkeeping of where the GPU drew. The context's
// thread.
#pragma once
#include "platform/types.h"

// The limits of one texture axis of a sprite from its start s and end e:
// s..e - 1 growing, e + 1..s shrinking (both ends then raised by 1, so
// that a flipped sprite samples the texel its pixel starts on), s..s when
// equal; 0..255 when the limits lie in different 256-texel blocks, else
// taken modulo 256.
void gl_uv_rect_axis(i32* s, i32* e, i32* lo, i32* hi);
// The limits of one axis of a triangle from its three coordinates `c`
// (raised by 1 where the axis falls along the single screen axis it
// changes on; `affine` false keeps the plain limits). Plain limits: min
// and max, 0..255 across 256-texel blocks, else modulo 256.
void gl_uv_triangle_axis(const i32* xs, const i32* ys, i32* c, bool affine, i32* lo, i32* hi);

// A textured triangle at integer VRAM positions with texel coordinates
// `us`, `vs`; `colors` 3 x (r, g, b) as 8-bit channels / 255; `page` the
// GP0 texture page word; `semi_mode` -1 or 0..3; `box` (u min, v min,
// u max, v max) the texel limits when the caller knows them, else null.
void gl_batch_textured_polygon(const i32* xs, const i32* ys, const i32* us, const i32* vs, const float* colors,
                               u32 page, u32 clut_x, u32 clut_y, bool raw, i32 semi_mode, const i32* box);
// A sprite (x, y)-(x + w, y + h) with texels (u0, v0)-(u1, v1), modulated
// by the current texture colour; nothing when w or h is below 1.
void gl_batch_textured_rect(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1, i32 v1, u32 clut_x, u32 clut_y,
                            u32 page, i32 semi_mode);
