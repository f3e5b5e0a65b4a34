// High-resolution window tiles: when the full VRAM surface stays at 1x
// (the GPU limit or the budget, or the switch forces it), only the columns
// that are displayed are kept at the effective scale E, in up to four
// tiles, each a strip of VRAM columns [x0, x1) over all 512 rows with its
// own colour texture, depth-stencil and framebuffer. The presents make
// tiles on demand (widened to 64-column boundaries, merged where the
// limits allow); the draw path, fills, uploads and copies reach them too.
// The context's thread.
#pragma once
#include <GL/glcorearb.h>

#include "platform/types.h"

constexpr i32 GL_WINDOW_TILES = 4;

struct GlWindowTile {
    i32 x0, x1;   // VRAM columns, x0 < x1
    GLuint texture, framebuffer, depth_stencil;
};

struct GlWindowTiles {
    GlWindowTile tiles[GL_WINDOW_TILES];   // in creation order
    i32 count;
    u64 allocations;         // tiles made so far
    i32 range_x0, range_x1;  // the display range of the last display present
    bool failure_reported;   // the refusal messages are printed once
};
extern GlWindowTiles gl_window;

// Start-up and shutdown: no tiles (deleted first with a context), the
// counters and the reported flag cleared.
void gl_window_tiles_reset(bool with_context);
// The window mode has tiles.
bool gl_window_has_tiles();

// The tile holding columns [x0, x1), made if needed; null outside the
// window mode, before the pipeline is ready, or when it cannot be made
// (the display then presents at 1x).
const GlWindowTile* present_window_tile(i32 x0, i32 x1);
// One tile over [x0, x1) in place of the tiles whose bits are set in
// replace_mask; null when refused.
const GlWindowTile* present_make_window_tile(i32 x0, i32 x1, u32 replace_mask);
// Memory of a tile of `columns` VRAM columns at scale e: colour and
// depth-stencil, 4,096 bytes a column per e squared.
u64 gl_window_tile_bytes(i32 columns, i32 e);

// A fill cleared in every tile it crosses: colour (r, g, b, 0), stencil 0.
void gl_fill_hires_windows(i32 x, i32 y, i32 w, i32 h, float r, float g, float b);
// CPU-written rectangles (inclusive, VRAM pixels) redrawn into the tiles
// from the upload texture, with the mask bits into alpha and stencil.
void gl_upload_hires_windows(const struct VramRect* rects, i32 count);
// A VRAM copy redone at E over the destination columns the tiles cover.
void gl_copy_hires_windows(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h);
// The mask-stencil rebuild of the tiles over the inclusive VRAM rectangle.
void gl_window_rebuild_stencil(i32 left, i32 top, i32 right, i32 bottom);
