// The display present (present_oversize, present/present_frame.h) beyond
// its call: the skip test as a decision over its inputs, the bookkeeping
// every display present does, drawn or skipped, and the present dirty map
// it clears. The map is the renderer's changed-tile map of 16 x 16 VRAM
// tiles; the present probes read it. The thread holding the OpenGL context.
#pragma once
#include "platform/types.h"

// What the skip test looks at.
struct PresentSkipTest {
    i32 forced_presents;         // presents still to draw without skipping
    i32 last_path;               // of the last present drawn
    bool same_rect;              // the rectangle is the last display present's
    bool changed;                // a changed tile lies in the rectangle clipped to the VRAM
    bool overlay_open;           // a host overlay must be drawn
    bool refresh_matches_guest;  // vsync pacing: every frame must be swapped
    bool blend_active;           // temporal blending presents every frame
};
// A display present may be skipped only when nothing of these asks for a
// new picture: no forced presents, the last present a display present of
// the same rectangle, no change in it, no overlay, no vsync pacing and no
// blending.
bool present_may_skip(const PresentSkipTest& t);

// Per-present bookkeeping of drawn and skipped display presents: the HUD
// classification counters are latched.
void present_note_frame();

// Marks (set) or clears the tiles of an inclusive VRAM rectangle, clamped
// to the VRAM; nothing for an empty one. A mark counts as a dirty mark.
void present_mark_dirty(i32 x0, i32 y0, i32 x1, i32 y1, bool set);
