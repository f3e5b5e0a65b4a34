// The reprojection mesh on the CPU: the same per-vertex warp the mesh
// program runs on the GPU, written as plain functions so that its maths can
// be checked and timed without a context. One cell per display pixel, two
// triangles (six vertices) per cell; each grid point is moved through the
// depth map by its view's pose.
#pragma once
#include "platform/types.h"

// The mesh program's uniforms (the GL side fills the program from this).
struct FramegenMeshUniforms {
    float grid[2];       // width + 1, height + 1 (grid points)
    float size[2];       // width, height (display pixels)
    float ox[2];         // extra columns, 0: grid x minus this is display-relative
    float zsize[2];      // the depth map's size in texels
    float zs;            // depth-map texels per grid unit (2)
    float view[4][4];    // per view: centre x, centre y, projection distance, valid (0 none)
    float M[12][4];      // per view three rows: rotation row, translation
};

// One mesh vertex: where it lands (display pixels), its depth (0..1, nearer
// is smaller), where it samples the source (display pixels) and whether its
// cell is dropped.
struct FramegenMeshVertex {
    float x, y, depth;
    float src_x, src_y;
    bool bad;
};

// Depth-map texels are (inverse depth, kind, view, 1), row-major, zsize[0]
// per row. The vertex with index `index` (cell = index / 6), as the program
// computes it.
void framegen_mesh_vertex(const FramegenMeshUniforms& u, const float* texels, u32 index, FramegenMeshVertex* out);
// Every vertex of the mesh, (grid x - 1) x (grid y - 1) x 6 of them, in index
// order; the same results as framegen_mesh_vertex, each grid point and cell
// worked out once. `scratch` holds 3 floats per grid point plus 1 byte per
// cell (framegen_mesh_scratch_bytes).
void framegen_mesh_build(const FramegenMeshUniforms& u, const float* texels, FramegenMeshVertex* out, void* scratch);
u64 framegen_mesh_scratch_bytes(const FramegenMeshUniforms& u);

// The cells of one mesh row that can be drawn: first to end (end <= first:
// none).
struct FramegenMeshSpan {
    i32 first, end;
};
// A cell is drawn only when its four corners sample rigid texels of the
// depth map, and the map has rigid texels only under its rigid triangles
// (kind 1 in the depth-map vertices, FRAMEGEN_DEPTH_VERTEX_FLOATS each,
// three a triangle). Per row of a width x height mesh, the cells those
// triangles can reach (a cell of margin on every side); the cells outside
// them are all dropped by the program, so leaving them out of the draw
// changes no pixel.
void framegen_mesh_spans(const float* depth_vertices, u32 count, i32 width, i32 height, FramegenMeshSpan* rows);
