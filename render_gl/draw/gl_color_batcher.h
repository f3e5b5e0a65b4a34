// The colour batcher: flat and shaded triangles, flat rectangles (as two
// triangles) and lines, turned into colour-batch vertices after the
// bookkeeping of where the GPU drew. The context's thread.
#pragma once
#include "platform/types.h"

enum GlPrimKind : i32 { GL_PRIM_TRIANGLES, GL_PRIM_LINES };

// `count` vertices (3 or 2) at integer VRAM positions with 15-bit console
// colours; `blend` -1 opaque or the semi-transparency mode; `shaded` makes
// the primitive dither-eligible while the GPU's dither bit and the
// dithering option are on.
void gl_batch_color_polygon(GlPrimKind kind, const i32* xs, const i32* ys, const u16* colors, i32 count, i32 blend,
                            bool shaded);
// The GPU drew inside the box (inclusive, before clipping to the draw area
// and the VRAM): the raw texture, the read-back and the mask mirror lag
// there and its tiles changed.
void gl_note_primitive_drawn(i32 x_min, i32 y_min, i32 x_max, i32 y_max);
