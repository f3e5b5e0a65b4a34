// The journal redraw: one real frame's drawing replayed through the
// renderer's direct table into the generation surface standing in for the
// VRAM surface, each triangle moved to the in-between fraction. Render
// thread, with synthetic drawing set and the draw state saved by the
// caller (the replay changes it freely).
#pragma once
#include <GL/glcorearb.h>

#include "platform/types.h"
#include "present/framegen/framegen_journal.h"

enum : i32 { FRAMEGEN_REDRAW_PLAIN = 0, FRAMEGEN_REDRAW_WARPED = 1, FRAMEGEN_REDRAW_MATCHED = 2 };

// Replays `source`; `other` is the second real frame of the pair (or
// null), f the fraction from the source's partner toward it, and
// `wide_framebuffer` the wide generation surface (0 for a main frame).
// `reprojected`: the frame was reprojected, so only what moved on its own
// is drawn. Answers the position mode used.
i32 framegen_redraw_journal(const FramegenJournal* other, const FramegenJournal* source, double f,
                            GLuint wide_framebuffer, bool reprojected);
// The four margins (left, top, right, bottom) the warp reported per view
// during the last replay (all 0 when none was measured).
const float* framegen_redraw_margins();
