// Inside reprojection only: the depth-map vertices built on the CPU from a
// frame's journal, the view intrinsics they need, and the program sources.
#pragma once
#include "platform/types.h"
#include "present/framegen/framegen_camera.h"
#include "present/framegen/framegen_journal.h"

// Floats per depth-map vertex: x, y (depth-map texels), inverse depth, kind, view.
constexpr u32 FRAMEGEN_DEPTH_VERTEX_FLOATS = 5;

// What one frame's depth map is built from: the estimate (with the
// placements of the source's list, or null), each view's centre and
// projection distance (w = 0: no such view) and the size threshold.
struct FramegenDepthInputs {
    const FramegenCameraResult* estimate;
    const FramegenPlacement* placements;   // three per record of the source's list, or null
    float view[4][4];
    float min_area;
};

// Per view: the centre (x, y) and projection distance the camera-placed
// vertices of `list` agree on, w = 1; (0, 0, 1, 0) for views without any.
void framegen_view_intrinsics(const FramegenVertexList* list, const FramegenCameraResult* estimate,
                              const FramegenPlacement* placements, float view[4][4]);
// 0.15 x the largest view area of the estimate (0 without views).
float framegen_min_view_area(const FramegenCameraResult* estimate);

// The two passes over the source journal (and the other, when valid) into
// the depth-map vertices; `count` gets the vertex count. False when the
// buffers cannot grow.
bool framegen_depth_build(const FramegenJournal* source, const FramegenJournal* other, float extra,
                          const FramegenDepthInputs& in, u32* count);
const float* framegen_depth_vertices();
// Frees the vertex buffer and the moved flags.
void framegen_depth_release();

// The programs' sources (GLSL 3.30).
extern const char* const framegen_depth_vs;
extern const char* const framegen_depth_fs;
extern const char* const framegen_mesh_vs;
extern const char* const framegen_mesh_fs;
extern const char* const framegen_compose_vs;
extern const char* const framegen_compose_fs;
