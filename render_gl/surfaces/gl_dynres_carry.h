// Which parts of the old high-resolution image a level switch carries
// over, in VRAM pixels: the display area, then the drawing area when it is
// not inside the display (an off-screen buffer the game may show next).
// Plain arithmetic, no GL.
#pragma once
#include "platform/types.h"

struct DynresRect {
    i32 x, y, w, h;
};

struct DynresCarry {
    DynresRect rects[2];
    i32 count;
    i32 total_width;   // of the rectangles laid side by side at the old level
    i32 height;        // the tallest at the old level
};

// `display` counts only when `display_shown` and its size is not 0; the
// drawing area is inclusive (none when right < left or bottom < top). Each
// rectangle is clipped to the VRAM; with a GPU dimension limit (0: none) a
// rectangle whose old-level strip would not fit is left out.
DynresCarry dynres_carry_rects(bool display_shown, DynresRect display, i32 left, i32 top, i32 right, i32 bottom,
                               i32 old_level, i32 gpu_max_dim);
