// Where the vertices of a frame are at a fraction f of the way from the
// previous frame to it, from the camera estimate: per-vertex screen
// positions for the journal redraw, pose matrices for the reprojection, and
// the 2-D primitives (sprites, overlays) matched between the two frames by
// their identity and interpolated on screen.
//
// Pure computation. Positions are display-relative screen units; each
// output array holds three entries per record, in record order.
#pragma once
#include "platform/types.h"
#include "present/framegen/framegen_camera.h"

// Fills x and y with B's vertices at fraction f (f = 0: where the first
// frame had them, f >= 1 or an unusable estimate: B's own positions), and
// writes `clamped` and `guessed` into the estimate. `margins`, when given,
// holds four entries per view of the estimate (left, top, right, bottom):
// the widths of the strips along each view's edges that the warped geometry
// no longer covers.
void framegen_warp_vertices(const FramegenVertexList* b, FramegenCameraResult* estimate,
                            const FramegenPlacement* placements, double f, float* x, float* y, float* margins);

// The camera pose of one view at fraction f as a row-major matrix and an
// offset mapping a view-space point of B to its place at f (f = 1: the
// identity; f = 0: onto A). 0 when there is no estimate or no such view.
i32 framegen_camera_pose_at(const FramegenCameraResult* estimate, i32 view, double f, float matrix[9],
                            float offset[3]);

// Moves A's keyless primitives a fraction f toward their counterparts in B
// (same primitive hash and view, found among the next eight keyless records
// of B) when no coordinate moved more than `tolerance`; only moved records
// are written. Returns A's record count, 0 when it did nothing.
u32 framegen_lerp_matched_prims(const FramegenVertexList* a, const FramegenVertexList* b, double f, float* x,
                                float* y, float tolerance);

// One flag per record of A: 1 for a 2-D primitive of at most 48 x 48 units
// that moves between A and B. All 0 when B is null.
void framegen_mark_moved_prims(const FramegenVertexList* a, const FramegenVertexList* b, float tolerance,
                               u8* flags);
// The tolerance in units within which redraw and reprojection match a 2-D
// primitive to its counterpart.
constexpr float FRAMEGEN_MATCH_TOLERANCE = 24.0f;
// The moved flags of A against B (framegen_mark_moved_prims at the match
// tolerance) in the one buffer both methods use, grown as needed and kept;
// null when it cannot grow. Valid until the next call or the release.
const u8* framegen_moved_flags(const FramegenVertexList* a, const FramegenVertexList* b);
void framegen_moved_flags_release();
