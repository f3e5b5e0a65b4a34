// Reprojection: the second way of making an in-between frame. Instead of
// replaying the newer real frame's drawing, its saved display image is
// moved pixel by pixel to where the in-between camera sees it: a map of
// inverse depth, primitive kind and view is rasterised from the newer
// journal, a grid mesh with one cell per display pixel is displaced through
// it, and a compose pass puts static 2-D elements back unmoved and fills
// what moved on its own from the older image. Render thread, with the
// generation surface bound as the target.
#pragma once
#include "platform/types.h"
#include "present/framegen/framegen_journal.h"

// True when the three programs exist. A failed build switches frame
// generation to redraw.
bool framegen_reproject_init();
// Draws the reprojected display area of `source` (with `other`, the older
// journal, or null) at fraction f into `framebuffer` at (x0 * scale,
// y0 * scale), size (width * scale, height * scale). False leaves the
// destination partly written; the caller then makes its base copy.
bool framegen_reproject(const FramegenJournal* source, const FramegenJournal* other, double f, u32 framebuffer,
                        i32 x0, i32 y0, i32 width, i32 height, float extra_columns, i32 scale);
// True when primitive `prim` of `list` moved on its own between the two
// frames of the plan's camera estimate.
bool framegen_prim_moved(const FramegenVertexList* list, u32 prim);
// Appends a kind-0 rectangle (two triangles) to the depth-map vertices;
// false when the buffer cannot grow.
bool framegen_depth_rect(u32* count, float x0, float y0, float x1, float y1);
// Deletes the programs, the depth map and the buffers (frame generation
// releases its objects); the next reprojected frame builds them again.
void framegen_reproject_release();
// Tests: the next build of the programs fails (a compose stage that does
// not compile).
void framegen_reproject_break_for_test(bool broken);
