// Camera motion between two captured frames. For each view (a separately
// drawn viewport) the rigid motion p_B = R p_A + t that carries the view-space
// points of the first list A onto the key-matched points of the second list B
// is found by a seeded random-sample consensus over closed-form fits, checked
// for plausibility, and every vertex of B is classified: moving with the
// camera, moving on its own (object), or to be filled in from its neighbours.
//
// Pure computation, deterministic: the same two lists always give the same
// result. Failures are reason texts in the result, never printed: "no
// projections", "too many views", "out of memory", "few pairs", "no
// consistent camera", "few inliers", "camera turned too far", "camera moved
// too far".
#pragma once
#include "platform/types.h"
#include "present/framegen/framegen_vertex_list.h"

constexpr u32 FRAMEGEN_MAX_VIEWS = 4;

struct FramegenCameraParams {
    i32 iterations;          // random samples drawn (64)
    float inlier_px;         // pair tolerance in screen units at its depth (1.0)
    float min_inlier_ratio;  // inliers needed per pair (0.5)
    i32 min_count;           // fewest pairs and inliers; also the size from
                             // which a failing view spoils the verdict (24)
    float max_turn;          // largest rotation, radians (0.35)
    float max_shift;         // largest translation / median depth (0.5)
    float object_tolerance;  // largest own motion of an object / depth (0.25)
    i32 accept_partial;      // 1: keep the views that succeeded (0)
    i32 mode;                // copied into the result; nonzero freezes small views in the warp (0)
};

struct FramegenViewPoint {
    u32 key;                 // vertex key
    float x, y, z;           // view space
    float H;                 // projection distance
};

struct FramegenCameraView {
    u32 key;                 // the view key
    u32 points;              // distinct points of B in this view
    u32 pairs;               // matched point pairs
    u32 inliers;             // inliers of the final fit
    i32 ok;                  // 1 when this view's motion was accepted
    float area[4];           // x1, y1, x2, y2 of the first record of B with the key
    double rotation[4];      // unit quaternion w, x, y, z with w >= 0
    double translation[3];
    const char* reason;      // this view's failure, or null
};

struct FramegenCameraResult {
    i32 verdict_ok;          // 1 when the estimate may be used
    i32 mode;
    const char* reason;      // first failure, or null
    u32 views;
    u32 prims;               // records of B
    u32 place_camera, place_object, place_neighbour, place_unchanged;
    u32 clamped, guessed;    // written by the warp
    FramegenCameraView view[FRAMEGEN_MAX_VIEWS];
};

enum : u8 {
    FRAMEGEN_PLACE_UNCHANGED = 0,
    FRAMEGEN_PLACE_CAMERA = 1,
    FRAMEGEN_PLACE_OBJECT = 2,
    FRAMEGEN_PLACE_NEIGHBOUR = 3,
};

// One per vertex of B, three per record in record order.
struct FramegenPlacement {
    u8 kind;                 // FRAMEGEN_PLACE_*
    s8 view;                 // index into the result's views, -1 none
    u8 matched;              // 1 when the vertex was one of the pairs
    float position[3];       // kind object: the matched point in A
};

void framegen_camera_params_default(FramegenCameraParams* p);
// 1 when the verdict is ok. `placements` holds 3 entries per record of B.
i32 framegen_estimate_camera(const FramegenVertexList* a, const FramegenVertexList* b,
                             const FramegenCameraParams* params, FramegenCameraResult* result,
                             FramegenPlacement* placements);
// The keyed points of one view, sorted and without repeats; `out` holds
// 3 per record plus one. Returns the count.
u32 framegen_collect_view_points(const FramegenVertexList* list, u32 view_key, FramegenViewPoint* out);
// Key ascending (unsigned), then x, y, z; unordered values sort after.
int framegen_point_compare(const void* a, const void* b);
// Least-squares rigid motion b = R a + t over the selected pairs (closed
// form with unit quaternions). 1 on success; q is w, x, y, z with w >= 0.
i32 framegen_fit_rigid_motion(const float (*a)[3], const float (*b)[3], const u32* indices, u32 count,
                              double q[4], double t[3]);
