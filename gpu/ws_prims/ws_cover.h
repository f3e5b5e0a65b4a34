// The 2D coverage grid of native-wide mode: which part of the view and of
// its side margins the frame's world sprites (textured rectangles that are
// not HUD) cover. A 2D screen built from sprites that fills the view but
// leaves the margins open would show empty side bars when widened; such a
// frame, confirmed by another within 6 frames, is presented at native 4:3
// (the backdrop-gap verdict, ws_cover_verdict_current in widescreen.h).
//
// The grid is opened by the first primitive of each frame, collects
// sprites until the first polygon or line and is evaluated then (or when
// the next frame opens a new grid). Columns are 8 pixels wide and count
// when 5 of their 8 pixels are covered; rows are grouped in at most 32
// bands that count when their centre line is covered. Emulation thread.
#pragma once
#include "platform/types.h"

// Marks the box [x0, x1) x [y0, y1) (before the draw offset) on the open,
// collecting grid; anything else is ignored.
void ws_cover_mark_sprite(i32 x0, i32 y0, i32 x1, i32 y1);
// Evaluates the open grid and closes it; the result block keeps the verdict.
void ws_cover_evaluate();

struct WsCoverResult {
    u32 frame;              // frame of the grid evaluated last
    u32 sprites;
    i32 left, right;        // smallest sprite left edge, largest right edge
    i32 extra;
    bool full;              // the sprites cover at least 90% of the view
    bool margins_open;      // ... and leave a margin not fully covered
    i32 view_percent, left_percent, right_percent;
    // Detection history: a qualifying frame, and one confirmed by an
    // earlier qualifying frame at most 6 frames before it.
    bool detected, confirmed;
    u32 last_frame, confirmed_frame;
};
void ws_cover_get_result(WsCoverResult* out);
// Forgets the grid and the result, as at start-up.
void ws_cover_reset();
