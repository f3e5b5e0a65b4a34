// Drawing and presenting one in-between frame: the renderer's VRAM surface
// is lent to the generation surface for the length of the drawing (its
// state saved and given back), the frame is made by reprojection and/or
// journal redraw over a copy of the real image, its uncovered edges are
// filled from the real image, and it is shown with the real present's
// output rectangle. Render thread, with the GL context.
#pragma once
#include <GL/glcorearb.h>

#include "platform/types.h"
#include "present/framegen/framegen_journal.h"

// Draws a generated image to the window (the source journal's display
// area of the main generation surface, or the wide one when
// `wide_framebuffer` is set), with the post-effect passes a generated
// frame runs.
void framegen_present_generated(const FramegenJournal* source, GLuint wide_framebuffer, GLuint wide_texture,
                                bool filter, bool aspect);
// Writes a draw-state snapshot back through the direct table and clears
// the pending per-primitive data; `wide` lets native-wide drawing resume
// when the snapshot had it on.
void framegen_restore_draw_state(const i32 snapshot[FRAMEGEN_SNAPSHOT_WORDS], bool wide);

// Tests: what the last generation step did.
struct FramegenGenerateView {
    bool drawn;          // the last step drew and presented a frame
    bool reprojected;    // ... by reprojection
    i32 redraw_mode;     // FRAMEGEN_REDRAW_* of its redraw
    double fraction;     // its fraction (from the source's partner)
    u64 steps;           // generation steps that reached the drawing
};
FramegenGenerateView framegen_generate_view();
void framegen_generate_reset_for_test();
