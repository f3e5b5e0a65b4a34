// The mesh warp, step for step as the mesh program does it (the program's
// source is in framegen_reproject_shaders.cpp).
#include "present/framegen/framegen_reproject_mesh.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float k_edge_ratio = 1.06f;   // a cell whose far corner lies more than 6 % ...
constexpr float k_edge_units = 4.0f;    // ... plus 4 units behind its near corner is an edge
constexpr float k_near = 16.0f;         // points are kept at least this far in front ...
constexpr float k_near_ratio = 0.25f;   // ... and at least a quarter of their own depth
constexpr float k_depth_range = 262144.0f;

// The depth-map texel under grid point (qx, qy).
const float* sample(const FramegenMeshUniforms& u, const float* texels, i32 qx, i32 qy) {
    const i32 tx = (i32)std::clamp((float)qx * u.zs, 0.0f, u.zsize[0] - 1.0f);
    const i32 ty = (i32)std::clamp((float)qy * u.zs, 0.0f, u.zsize[1] - 1.0f);
    return texels + 4 * ((u64)ty * (u64)u.zsize[0] + (u64)tx);
}

bool rigid(const float* s) { return s[1] >= 0.5f && s[1] <= 1.5f && s[0] > 0.0f; }

// A cell is drawn only when all four corners move rigidly with one view and
// do not straddle a depth edge.
bool cell_bad(const FramegenMeshUniforms& u, const float* texels, i32 bx, i32 by) {
    const float* s[4] = {sample(u, texels, bx, by), sample(u, texels, bx + 1, by), sample(u, texels, bx, by + 1),
                         sample(u, texels, bx + 1, by + 1)};
    float zmin = 0.0f, zmax = 0.0f;
    for (int k = 0; k < 4; ++k) {
        if (!rigid(s[k]) || s[k][2] != s[0][2]) return true;
        const float z = 1.0f / s[k][0];
        zmin = k == 0 ? z : std::min(zmin, z);
        zmax = k == 0 ? z : std::max(zmax, z);
    }
    return zmax > zmin * k_edge_ratio + k_edge_units;
}

// Where grid point (px, py) lands when the camera is at the pose of its view.
void warp_point(const FramegenMeshUniforms& u, const float* s, float px, float py, float* x, float* y, float* depth) {
    const float Z = 1.0f / s[0];
    const i32 v = std::clamp((i32)(s[2] + 0.5f), 0, 3);
    const float* V = u.view[v];
    const float rx = px - u.ox[0], ry = py - u.ox[1];
    const float P[3] = {(rx - V[0]) * Z / V[2], (ry - V[1]) * Z / V[2], Z};
    float t[3];
    for (int r = 0; r < 3; ++r) {
        const float* m = u.M[3 * v + r];
        t[r] = m[0] * P[0] + m[1] * P[1] + m[2] * P[2] + m[3];
    }
    t[2] = std::max(t[2], std::max(k_near, k_near_ratio * Z));
    *x = V[2] * t[0] / t[2] + V[0] + u.ox[0];
    *y = V[2] * t[1] / t[2] + V[1] + u.ox[1];
    *depth = std::clamp(t[2] / k_depth_range, 0.0f, 1.0f);
}

// The corner of its cell that vertex c (0..5) of the cell's two triangles is.
constexpr i32 k_corner_x[6] = {0, 1, 0, 1, 1, 0};
constexpr i32 k_corner_y[6] = {0, 0, 1, 0, 1, 1};
}  // namespace

void framegen_mesh_vertex(const FramegenMeshUniforms& u, const float* texels, u32 index, FramegenMeshVertex* out) {
    const i32 cw = (i32)u.grid[0] - 1;
    const i32 cell = (i32)(index / 6), c = (i32)(index % 6);
    const i32 bx = cell % cw, by = cell / cw;
    const i32 gx = bx + k_corner_x[c], gy = by + k_corner_y[c];
    out->src_x = (float)gx, out->src_y = (float)gy;
    out->bad = cell_bad(u, texels, bx, by);
    out->x = (float)gx, out->y = (float)gy, out->depth = 1.0f;
    if (!out->bad) warp_point(u, sample(u, texels, gx, gy), (float)gx, (float)gy, &out->x, &out->y, &out->depth);
}

u64 framegen_mesh_scratch_bytes(const FramegenMeshUniforms& u) {
    const u64 gw = (u64)u.grid[0], gh = (u64)u.grid[1];
    return gw * gh * 3 * sizeof(float) + (gw - 1) * (gh - 1);
}

void framegen_mesh_build(const FramegenMeshUniforms& u, const float* texels, FramegenMeshVertex* out, void* scratch) {
    const i32 gw = (i32)u.grid[0], gh = (i32)u.grid[1];
    const i32 cw = gw - 1, ch = gh - 1;
    if (cw < 1 || ch < 1) return;
    float* points = static_cast<float*>(scratch);   // x, y, depth per grid point
    u8* bad = reinterpret_cast<u8*>(points + (u64)gw * gh * 3);
    for (i32 gy = 0; gy < gh; ++gy) {
        for (i32 gx = 0; gx < gw; ++gx) {
            float* p = points + 3 * ((u64)gy * gw + gx);
            const float* s = sample(u, texels, gx, gy);
            // Only the corners of good cells are ever used, and those are rigid.
            if (rigid(s)) warp_point(u, s, (float)gx, (float)gy, &p[0], &p[1], &p[2]);
        }
    }
    for (i32 by = 0; by < ch; ++by)
        for (i32 bx = 0; bx < cw; ++bx) bad[(u64)by * cw + bx] = cell_bad(u, texels, bx, by) ? 1 : 0;
    FramegenMeshVertex* v = out;
    for (i32 by = 0; by < ch; ++by) {
        for (i32 bx = 0; bx < cw; ++bx) {
            const bool b = bad[(u64)by * cw + bx] != 0;
            for (i32 c = 0; c < 6; ++c, ++v) {
                const i32 gx = bx + k_corner_x[c], gy = by + k_corner_y[c];
                v->src_x = (float)gx, v->src_y = (float)gy, v->bad = b;
                if (b) {
                    v->x = (float)gx, v->y = (float)gy, v->depth = 1.0f;
                } else {
                    const float* p = points + 3 * ((u64)gy * gw + gx);
                    v->x = p[0], v->y = p[1], v->depth = p[2];
                }
            }
        }
    }
}

void framegen_mesh_spans(const float* v, u32 count, i32 width, i32 height, FramegenMeshSpan* rows) {
    for (i32 r = 0; r < height; ++r) rows[r] = FramegenMeshSpan{width, 0};
    constexpr u32 stride = 5;   // x, y, inverse depth, kind, view
    for (u32 t = 0; t + 3 <= count; t += 3) {
        const float* a = v + (u64)t * stride;
        const float* b = a + stride;
        const float* c = b + stride;
        if (a[3] != 1.0f || b[3] != 1.0f || c[3] != 1.0f) continue;   // only rigid triangles
        const float x0 = std::min({a[0], b[0], c[0]}), x1 = std::max({a[0], b[0], c[0]});
        const float y0 = std::min({a[1], b[1], c[1]}), y1 = std::max({a[1], b[1], c[1]});
        // Texels cover their centres; the grid samples every other texel,
        // so cell k's first corner is texel 2k.
        auto cell = [](float texel, float margin) { return (i32)std::clamp(std::floor(texel * 0.5f) + margin, -1e6f, 1e6f); };
        i32 cx0 = 0, cx1 = width - 1, cy0 = 0, cy1 = height - 1;
        if (std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1)) {
            cx0 = std::max(cell(x0, -1.0f), 0), cx1 = std::min(cell(x1, 1.0f), width - 1);
            cy0 = std::max(cell(y0, -1.0f), 0), cy1 = std::min(cell(y1, 1.0f), height - 1);
        } else if (std::isnan(x0) || std::isnan(x1) || std::isnan(y0) || std::isnan(y1)) {
            continue;   // draws nothing
        }
        for (i32 r = cy0; r <= cy1 && cx0 <= cx1; ++r) {
            rows[r].first = std::min(rows[r].first, cx0);
            rows[r].end = std::max(rows[r].end, cx1 + 1);
        }
    }
}
