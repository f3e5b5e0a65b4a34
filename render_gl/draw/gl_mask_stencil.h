// The stencil mirror of the mask bit. Stored alpha is the console's bit 15;
// stencil bit 0 mirrors it for the check-mask test. Draws that write alpha
// without the stencil (or a change of surface) leave the mirror stale:
// they clear the mirror-valid flag, and turning the check on rebuilds the
// stencil from alpha over what went stale. The context's thread.
#pragma once
#include <GL/glcorearb.h>

#include <vector>

#include "platform/types.h"

bool gl_mask_mirror_valid();
// The mirror no longer follows alpha (textured draws that store STP texels
// without their stencil, a change of level).
void gl_mask_mirror_invalidate();
// Above scale 1 the rebuild covers only what was drawn since the last one:
// the GPU drew inside the inclusive VRAM rectangle.
void gl_mask_stencil_note_drawn(i32 x0, i32 y0, i32 x1, i32 y1);
// The main surface's stale rectangle becomes the whole VRAM.
void gl_mask_stencil_mark_all();
// Start-up: the mirror valid, nothing stale.
void gl_mask_stencil_reset();

// Rebuilds stencil bit 0 from alpha where the mirror went stale, once
// until it is invalidated again; nothing while the mirror is valid or the
// pipeline is not ready.
void present_rebuild_mask_stencil();
// Stencil bit 0 from alpha over the whole w x h of a framebuffer, in one pass.
void gl_stencil_from_mask_full(GLuint framebuffer, i32 w, i32 h);
// ... over a rectangle of a framebuffer of width x height (that
// framebuffer's pixels), in tiles of at most 2048 x 2048.
void gl_stencil_from_mask(GLuint framebuffer, i32 width, i32 height, i32 x, i32 y, i32 w, i32 h);
// The tiles of that rebuild, row by row: the rectangle clipped to the
// framebuffer, cut into pieces of at most 2048 x 2048.
struct GlStencilTile {
    i32 x, y, w, h;
};
std::vector<GlStencilTile> gl_stencil_tiles(i32 width, i32 height, i32 x, i32 y, i32 w, i32 h);
