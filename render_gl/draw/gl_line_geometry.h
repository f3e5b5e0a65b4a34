// A console line widened into a quad of two triangles: both ends moved to
// pixel centres and pushed out by half a pixel along the major axis, the
// quad one pixel thick across it, so that at scale S it covers S x S
// blocks where the console line covers pixels. Pure arithmetic.
#pragma once
#include "platform/types.h"

struct GlLineCorner {
    float x, y;
    i32 end;   // 0: the corner takes the first end's colour, 1: the second's
};
// The six corners, in drawing order: p0 - e - h, p1 + e - h, p0 - e + h,
// p0 - e + h, p1 + e - h, p1 + e + h.
void gl_widen_line(i32 x0, i32 y0, i32 x1, i32 y1, GlLineCorner out[6]);
