// Reprojection without a context: the mesh warp through a depth map, the
// kinds the depth map gives each primitive, and the moved-primitive rule.
#include <gtest/gtest.h>

#include <vector>

#include "present/framegen/framegen_plan.h"
#include "present/framegen/framegen_reproject.h"
#include "present/framegen/framegen_reproject_internal.h"
#include "present/framegen/framegen_reproject_mesh.h"
#include "present/framegen/framegen_warp.h"
#include "tests/present/framegen/reproject_frames.h"

namespace {
using namespace reproject_test;

// A display of w x h pixels, its depth map all rigid in view 0 at depth z,
// camera (cx, cy) with projection distance 200, the pose a translation t.
struct Mesh {
    FramegenMeshUniforms u = {};
    std::vector<float> texels;
    Mesh(i32 w, i32 h, float z, float tx, float ty, float tz) {
        u.grid[0] = (float)(w + 1), u.grid[1] = (float)(h + 1);
        u.size[0] = (float)w, u.size[1] = (float)h;
        u.zsize[0] = (float)(2 * w), u.zsize[1] = (float)(2 * h);
        u.zs = 2.0f;
        u.view[0][0] = (float)w / 2, u.view[0][1] = (float)h / 2, u.view[0][2] = 200.0f, u.view[0][3] = 1.0f;
        for (int r = 0; r < 3; ++r) u.M[r][r] = 1.0f;
        u.M[0][3] = tx, u.M[1][3] = ty, u.M[2][3] = tz;
        texels.resize((size_t)4 * 2 * w * 2 * h);
        for (size_t i = 0; i < texels.size(); i += 4) texels[i] = 1.0f / z, texels[i + 1] = 1.0f, texels[i + 3] = 1.0f;
    }
    // The texel grid point (gx, gy) samples.
    float* at(i32 gx, i32 gy) { return &texels[4 * ((size_t)(2 * gy) * (size_t)u.zsize[0] + (size_t)(2 * gx))]; }
    std::vector<FramegenMeshVertex> build() {
        std::vector<FramegenMeshVertex> out((size_t)u.size[0] * (size_t)u.size[1] * 6);
        std::vector<u8> scratch(framegen_mesh_scratch_bytes(u));
        framegen_mesh_build(u, texels.data(), out.data(), scratch.data());
        return out;
    }
    FramegenMeshVertex vertex(u32 index) {
        FramegenMeshVertex v;
        framegen_mesh_vertex(u, texels.data(), index, &v);
        return v;
    }
    // The first vertex (corner (0,0)) of cell (bx, by).
    u32 cell(i32 bx, i32 by) const { return 6 * (u32)(by * (i32)u.size[0] + bx); }
};

bool same(const FramegenMeshVertex& a, const FramegenMeshVertex& b) {
    return a.x == b.x && a.y == b.y && a.depth == b.depth && a.src_x == b.src_x && a.src_y == b.src_y && a.bad == b.bad;
}

TEST(ReprojectMesh, PureTranslationShiftsEveryVertexByItsProjection) {
    // 5 units sideways at depth 100 with H = 200 is 10 pixels; -2.5 down is -5.
    Mesh m(16, 12, 100.0f, 5.0f, -2.5f, 0.0f);
    const std::vector<FramegenMeshVertex> all = m.build();
    ASSERT_EQ(all.size(), 16u * 12u * 6u);
    for (u32 i = 0; i < all.size(); ++i) {
        const FramegenMeshVertex& v = all[i];
        ASSERT_FALSE(v.bad) << i;
        EXPECT_FLOAT_EQ(v.x, v.src_x + 10.0f) << i;
        EXPECT_FLOAT_EQ(v.y, v.src_y - 5.0f) << i;
        EXPECT_FLOAT_EQ(v.depth, 100.0f / 262144.0f);
        ASSERT_TRUE(same(v, m.vertex(i))) << "the whole-mesh build equals the per-vertex warp at " << i;
    }
    // The two triangles of a cell: corners (0,0) (1,0) (0,1) and (1,0) (1,1) (0,1).
    const float cx[6] = {0, 1, 0, 1, 1, 0}, cy[6] = {0, 0, 1, 0, 1, 1};
    for (u32 c = 0; c < 6; ++c) {
        const FramegenMeshVertex v = m.vertex(m.cell(3, 2) + c);
        EXPECT_EQ(v.src_x, 3 + cx[c]);
        EXPECT_EQ(v.src_y, 2 + cy[c]);
    }
}

// The rows' drawable spans hold every cell the mesh keeps: depth maps whose
// rigid texels are exactly those with their centres inside rigid triangles
// (as a rasteriser covers them), the cells the warp keeps checked against
// the spans; flat (static) triangles widen nothing.
TEST(ReprojectMesh, TheRowSpansHoldEveryCellTheMeshKeeps) {
    struct Tri {
        float x[3], y[3];
        float kind;
    };
    struct Case {
        const char* what;
        std::vector<Tri> tris;
        i32 want_rows;   // rows with a span
    };
    const Case cases[] = {
        {"one triangle", {{{10.5f, 30.0f, 12.0f}, {8.0f, 9.0f, 25.5f}, 1.0f}}, 11},
        {"two apart", {{{2, 9, 2}, {2, 2, 9}, 1.0f}, {{40, 62, 62}, {30, 30, 46}, 1.0f}}, 16},
        {"across the edges", {{{-20, 90, -20}, {-10, -10, 70}, 1.0f}}, 24},
        {"static only", {{{2, 60, 2}, {2, 2, 40}, 0.0f}}, 0},
        {"none", {}, 0},
    };
    const i32 w = 32, h = 24;   // display pixels; the depth map is 64 x 48 texels
    for (const Case& c : cases) {
        Mesh m(w, h, 100.0f, 1.0f, 0.5f, 0.0f);
        for (size_t i = 0; i < m.texels.size(); i += 4) m.texels[i] = 0.0f, m.texels[i + 1] = 0.0f;
        std::vector<float> vertices;
        for (const Tri& t : c.tris) {
            for (int k = 0; k < 3; ++k) vertices.insert(vertices.end(), {t.x[k], t.y[k], 0.01f, t.kind, 0.0f});
            if (t.kind != 1.0f) continue;
            for (i32 ty = 0; ty < 2 * h; ++ty) {
                for (i32 tx = 0; tx < 2 * w; ++tx) {
                    const float px = tx + 0.5f, py = ty + 0.5f;
                    float e[3];
                    for (int k = 0; k < 3; ++k) {
                        const int n = (k + 1) % 3;
                        e[k] = (t.x[n] - t.x[k]) * (py - t.y[k]) - (t.y[n] - t.y[k]) * (px - t.x[k]);
                    }
                    const bool in = (e[0] >= 0 && e[1] >= 0 && e[2] >= 0) || (e[0] <= 0 && e[1] <= 0 && e[2] <= 0);
                    if (!in) continue;
                    float* texel = &m.texels[4 * ((size_t)ty * 2 * w + tx)];
                    texel[0] = 0.01f, texel[1] = 1.0f;
                }
            }
        }
        std::vector<FramegenMeshSpan> rows(h);
        framegen_mesh_spans(vertices.data(), (u32)(vertices.size() / 5), w, h, rows.data());
        const std::vector<FramegenMeshVertex> all = m.build();
        i32 kept = 0, with_span = 0;
        for (i32 by = 0; by < h; ++by) {
            with_span += rows[by].first < rows[by].end ? 1 : 0;
            for (i32 bx = 0; bx < w; ++bx) {
                if (all[m.cell(bx, by)].bad) continue;
                ++kept;
                EXPECT_TRUE(bx >= rows[by].first && bx < rows[by].end) << c.what << " cell " << bx << "," << by;
            }
        }
        EXPECT_EQ(with_span, c.want_rows) << c.what;
        if (c.want_rows > 0 && c.tris[0].kind == 1.0f) EXPECT_GT(kept, 0) << c.what;
    }
}

TEST(ReprojectMesh, CellsAcrossADepthEdgeOrTwoViewsAreDropped) {
    struct Case {
        const char* what;
        float inv_z, kind, view;   // the texel under grid point (3, 3)
        bool dropped;
    };
    const Case cases[] = {
        {"up to 6 % + 4 behind the nearest corner is still one surface", 1.0f / 109.9f, 1, 0, false},
        {"farther than that is a depth edge", 1.0f / 110.5f, 1, 0, true},
        {"a corner of another view", 1.0f / 100.0f, 1, 1, true},
        {"a corner not consistent with the camera", 0.0f, 2, 0, true},
        {"a corner with no depth", 0.0f, 1, 0, true},
        {"a static corner", 0.0f, 0, 0, true},
    };
    for (const Case& c : cases) {
        Mesh m(8, 8, 100.0f, 5.0f, 0.0f, 0.0f);
        m.u.view[1][0] = 4, m.u.view[1][1] = 4, m.u.view[1][2] = 200, m.u.view[1][3] = 1;
        float* t = m.at(3, 3);
        t[0] = c.inv_z, t[1] = c.kind, t[2] = c.view;
        const std::vector<FramegenMeshVertex> all = m.build();
        // The four cells that share the corner, and one that does not.
        for (auto [bx, by] : {std::pair{2, 2}, {3, 2}, {2, 3}, {3, 3}}) {
            for (u32 k = 0; k < 6; ++k) {
                const FramegenMeshVertex& v = all[m.cell(bx, by) + k];
                EXPECT_EQ(v.bad, c.dropped) << c.what;
                if (v.bad) {
                    EXPECT_EQ(v.x, v.src_x) << c.what << ": a dropped cell stays where it was";
                    EXPECT_EQ(v.depth, 1.0f) << c.what;
                }
                EXPECT_TRUE(same(v, m.vertex(m.cell(bx, by) + k))) << c.what;
            }
        }
        EXPECT_FALSE(all[m.cell(0, 0)].bad) << c.what;
    }
}

TEST(ReprojectMesh, PointsBehindOrNearTheCameraAreClampedToAQuarterOfTheirDepthOrSixteen) {
    struct Case {
        float z, clamped;
    };
    // The camera moves 200 units forward: every point would land behind it.
    for (const Case c : {Case{100.0f, 25.0f}, Case{40.0f, 16.0f}}) {
        Mesh m(16, 12, c.z, 0.0f, 0.0f, -200.0f);
        const std::vector<FramegenMeshVertex> all = m.build();
        for (const FramegenMeshVertex& v : all) {
            ASSERT_FALSE(v.bad);
            const float rel = v.src_x - 8.0f;   // from the camera centre
            EXPECT_NEAR(v.x, 200.0f * (rel * c.z / 200.0f) / c.clamped + 8.0f, 1e-4f) << "z " << c.z;
            EXPECT_FLOAT_EQ(v.depth, c.clamped / 262144.0f);
        }
    }
}

// The depth map's vertices: kind and inverse depth per vertex, in order.
struct DepthVertex {
    float x, y, inv_z;
    i32 kind, view;
};
std::vector<DepthVertex> depth_vertices(u32 count) {
    std::vector<DepthVertex> out;
    const float* v = framegen_depth_vertices();
    for (u32 i = 0; i < count; ++i, v += FRAMEGEN_DEPTH_VERTEX_FLOATS)
        out.push_back({v[0], v[1], v[2], (i32)v[3], (i32)v[4]});
    return out;
}

class ReprojectDepth : public testing::Test {
  protected:
    void SetUp() override { framegen_journal_reset_for_test(); }
    void TearDown() override {
        framegen_journal_reset_for_test();
        framegen_plan_reset_for_test();
        framegen_reproject_release();
    }
    const Camera cam_{32, 24, 200};
};

TEST_F(ReprojectDepth, EachPrimitiveGetsItsKindAndSmall2dElementsStayStatic) {
    FramegenJournal* src = framegen_journal(1);
    FramegenJournal* other = framegen_journal(0);
    set_display(src, 0, 240, 64, 48);
    set_display(other, 0, 0, 64, 48);
    add_backdrop(src, 100.0f, cam_);                                              // records 0, 1: rigid
    add_triangle(src, {40, 50, 40}, {5, 5, 15}, true, {80, 80, 80}, cam_);        // record 2: unplaced, 3-D
    add_triangle(src, {10, 20, 10}, {30, 30, 40}, false, {0, 0, 0}, cam_, 0x99);  // record 3: moved 2-D
    add_triangle(src, {50, 60, 50}, {30, 30, 40}, false, {0, 0, 0}, cam_, 0x98);  // record 4: still 2-D
    add_rect(src, 2, 3, 8, 4);
    add_triangle(other, {14, 24, 14}, {30, 30, 40}, false, {0, 0, 0}, cam_, 0x99);
    add_triangle(other, {50, 60, 50}, {30, 30, 40}, false, {0, 0, 0}, cam_, 0x98);

    const FramegenCameraResult est = one_view(src, 4, 0, 0);
    std::vector<FramegenPlacement> places = camera_placements(src);
    for (int k = 0; k < 3; ++k) places[6 + k] = FramegenPlacement{FRAMEGEN_PLACE_UNCHANGED, -1, 0, {}};
    FramegenDepthInputs in = {&est, places.data(), {}, framegen_min_view_area(&est)};
    EXPECT_FLOAT_EQ(in.min_area, 0.15f * 64 * 48);
    framegen_view_intrinsics(&src->vertices, &est, places.data(), in.view);
    EXPECT_NEAR(in.view[0][0], 32.0f, 1e-3f);
    EXPECT_NEAR(in.view[0][1], 24.0f, 1e-3f);
    EXPECT_NEAR(in.view[0][2], 200.0f, 1e-3f);
    EXPECT_EQ(in.view[0][3], 1.0f);
    EXPECT_EQ(in.view[1][3], 0.0f) << "a view without camera-placed vertices";

    u32 count = 0;
    ASSERT_TRUE(framegen_depth_build(src, other, 0.0f, in, &count));
    const std::vector<DepthVertex> v = depth_vertices(count);
    // Pass 1: 5 triangles and a rectangle; pass 2: the still 2-D triangle and
    // the rectangle of the source (the moved one is left to the older frame),
    // then both keyless triangles of the older frame.
    ASSERT_EQ(count, 5u * 3 + 6 + 3 + 6 + 2 * 3);
    const i32 kinds[] = {1, 1, 2, 3, 0};
    for (u32 t = 0; t < 5; ++t)
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(v[3 * t + k].kind, kinds[t]) << "triangle " << t;
    EXPECT_FLOAT_EQ(v[0].inv_z, 0.01f);
    EXPECT_FLOAT_EQ(v[6].inv_z, 0.0f);
    EXPECT_EQ(v[0].x, 0.0f);
    EXPECT_EQ(v[1].x, 128.0f) << "depth-map texels are half pixels";
    EXPECT_EQ(v[15].x, 4.0f) << "the rectangle relative to the display";
    EXPECT_EQ(v[15].y, 6.0f);
    EXPECT_EQ(v[19].y, 14.0f);
    EXPECT_EQ(v[21].x, 100.0f) << "pass 2 starts with the still triangle";
    for (u32 i = 21; i < count; ++i) EXPECT_EQ(v[i].kind, 0);
    EXPECT_EQ(v[30].x, 28.0f) << "the older frame's triangle where it was";
}

TEST_F(ReprojectDepth, WithoutViewsNoTriangleIsRigid) {
    FramegenJournal* src = framegen_journal(1);
    set_display(src, 0, 0, 64, 48);
    add_backdrop(src, 100.0f, cam_);
    FramegenCameraResult est = {};
    FramegenDepthInputs in = {&est, nullptr, {}, framegen_min_view_area(&est)};
    EXPECT_EQ(in.min_area, 0.0f);
    framegen_view_intrinsics(&src->vertices, &est, nullptr, in.view);
    u32 count = 0;
    ASSERT_TRUE(framegen_depth_build(src, nullptr, 0.0f, in, &count));
    ASSERT_EQ(count, 6u);
    for (const DepthVertex& d : depth_vertices(count)) EXPECT_EQ(d.kind, 2);
}

TEST_F(ReprojectDepth, APrimitiveMovedWhenAnObjectVertexMissesItsMatchByMoreThanFourPercentOfItsDepth) {
    FramegenJournal* src = framegen_journal(1);
    set_display(src, 0, 0, 64, 48);
    add_triangle(src, {10, 20, 10}, {10, 10, 20}, true, {99, 99, 99}, cam_);
    // The camera moved (4, 0, 0) from the older frame: at f = 0 a point P of
    // this frame was at P - (4, 0, 0). The tolerance is 0.04 x (99 + 1) = 4.
    const FramegenCameraResult est = one_view(src, 4, 0, 0);
    struct Case {
        u8 kind;
        float error;   // along y
        bool moved;
    };
    const Case cases[] = {
        {FRAMEGEN_PLACE_OBJECT, 0.0f, false},
        {FRAMEGEN_PLACE_OBJECT, 3.9f, false},
        {FRAMEGEN_PLACE_OBJECT, 4.1f, true},
        {FRAMEGEN_PLACE_CAMERA, 40.0f, false},   // every vertex must be an object
    };
    for (const Case& c : cases) {
        std::vector<FramegenPlacement> places(3);
        const FramegenVertexRecord& r = src->vertices.records[0];
        for (int k = 0; k < 3; ++k) {
            places[k] = FramegenPlacement{c.kind, 0, 1, {r.view_pos[3 * k] - 4, r.view_pos[3 * k + 1], r.view_pos[3 * k + 2]}};
        }
        places[2].position[1] += c.error;
        framegen_plan_set_estimate_for_test(est, places.data(), 1);
        EXPECT_EQ(framegen_prim_moved(&src->vertices, 0), c.moved) << "kind " << (int)c.kind << " error " << c.error;
    }
    FramegenCameraResult no_views = est;
    no_views.views = 0;
    framegen_plan_set_estimate_for_test(no_views, nullptr, 0);
    EXPECT_FALSE(framegen_prim_moved(&src->vertices, 0)) << "no pose, no motion of its own";
}
}  // namespace
