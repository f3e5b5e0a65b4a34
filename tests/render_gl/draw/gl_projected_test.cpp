// Projected triangles: the homogeneous clipping as a table of polygons, the
// planes of the draw area and of a native-wide surface, and the fan that
// reaches the textured batch (precise positions, weights 1 / w, the UV box).
#include <cmath>
#include <vector>

#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/draw/gl_projected.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/wide/gl_wide.h"
#include <gtest/gtest.h>

namespace {
using Tri = double[3][GL_PROJECTED_VALUES];
using Poly = double[GL_PROJECTED_MAX_VERTICES][GL_PROJECTED_VALUES];

// A vertex at VRAM (px, py) with weight w and texel (u, v); colour 0.5.
void at(double* v, double px, double py, double w, double u, double uv_v) {
    const double values[GL_PROJECTED_VALUES] = {px * w, py * w, w, u, uv_v, 0.5, 0.5, 0.5};
    for (i32 k = 0; k < GL_PROJECTED_VALUES; ++k) v[k] = values[k];
}

const GlClipBounds k_area = {-1.0, 1025.0, -1.0, 513.0};

// Every point of the polygon lies inside the five planes (within rounding).
void expect_inside(const Poly& p, i32 n, const GlClipBounds& b) {
    for (i32 i = 0; i < n; ++i) {
        const double x = p[i][0], y = p[i][1], w = p[i][2];
        EXPECT_GE(w, 1.0 - 1e-12) << i;
        EXPECT_GE(x, b.left * w - 1e-9) << i;
        EXPECT_LE(x, b.right * w + 1e-9) << i;
        EXPECT_GE(y, b.top * w - 1e-9) << i;
        EXPECT_LE(y, b.bottom * w + 1e-9) << i;
    }
}

std::vector<TexturedVertex> s_drawn;
void record(const GlTexturedKey&, const TexturedVertex* v, i32 count) { s_drawn.insert(s_drawn.end(), v, v + count); }

struct SinkScope {
    SinkScope() {
        gl_draw_state_reset();
        gl_textured_batch_reset();
        gl_coherence.raw_stale_rect.valid = 0;
        s_drawn.clear();
        gl_textured_batch_set_sink(record);
    }
    ~SinkScope() {
        gl_textured_batch_reset();
        gl_textured_batch_set_sink(nullptr);
        gl_draw_state_reset();
    }
};
}  // namespace

TEST(GlProjectedClip, PolygonsTable) {
    struct Case {
        const char* name;
        double v[3][5];   // px, py, w, u, v
        i32 count;
    } cases[] = {
        {"inside", {{10, 10, 2, 0, 0}, {100, 10, 3, 64, 0}, {10, 100, 4, 0, 64}}, 3},
        {"one vertex behind w = 1", {{10, 10, 0.5, 0, 0}, {100, 10, 3, 64, 0}, {10, 100, 3, 0, 64}}, 4},
        {"two vertices behind", {{10, 10, 0.5, 0, 0}, {100, 10, 0.25, 64, 0}, {10, 100, 3, 0, 64}}, 3},
        {"all behind", {{10, 10, 0.5, 0, 0}, {100, 10, 0.9, 64, 0}, {10, 100, 0.99, 0, 64}}, 0},
        {"on w = 1 exactly", {{10, 10, 1, 0, 0}, {100, 10, 1, 64, 0}, {10, 100, 1, 0, 64}}, 3},
        {"across the left plane", {{-50, 10, 2, 0, 0}, {100, 10, 2, 64, 0}, {100, 100, 2, 0, 64}}, 4},
        {"across a corner", {{-50, -50, 2, 0, 0}, {100, 10, 2, 64, 0}, {10, 100, 2, 0, 64}}, 5},
        {"wholly right", {{1100, 10, 2, 0, 0}, {1200, 10, 2, 64, 0}, {1100, 100, 2, 0, 64}}, 0},
        {"over the whole area", {{-5000, -5000, 2, 0, 0}, {9000, -5000, 2, 64, 0}, {-5000, 9000, 2, 0, 64}}, 4},
        {"behind and across the top", {{-50, 10, 0.5, 0, 0}, {100, -50, 3, 64, 0}, {100, 100, 3, 0, 64}}, 4},
    };
    for (const Case& c : cases) {
        Tri in;
        for (i32 i = 0; i < 3; ++i) at(in[i], c.v[i][0], c.v[i][1], c.v[i][2], c.v[i][3], c.v[i][4]);
        Poly out;
        const i32 n = gl_clip_projected(in, k_area, out);
        EXPECT_EQ(n, c.count) << c.name;
        expect_inside(out, n, k_area);
    }
}

// The crossing point of an edge with w = 1 interpolates every value
// linearly in homogeneous space; vertices inside pass through unchanged.
TEST(GlProjectedClip, CrossingPointsInterpolateEveryValue) {
    Tri in;
    at(in[0], 10, 10, 0.5, 0, 0);
    at(in[1], 100, 10, 2.5, 64, 0);
    at(in[2], 10, 100, 2.5, 0, 64);
    in[0][5] = 0.0, in[1][5] = 1.0;   // red from 0 to 1 along the first edge
    Poly out;
    ASSERT_EQ(gl_clip_projected(in, k_area, out), 4);
    // Order: the crossing on edge 0-1, vertex 1, vertex 2, the crossing on 2-0.
    const double t = (1.0 - 0.5) / (2.5 - 0.5);
    EXPECT_DOUBLE_EQ(out[0][2], 1.0);
    EXPECT_DOUBLE_EQ(out[0][0], in[0][0] + t * (in[1][0] - in[0][0]));
    EXPECT_DOUBLE_EQ(out[0][3], t * 64.0);
    EXPECT_DOUBLE_EQ(out[0][5], t);
    for (i32 k = 0; k < GL_PROJECTED_VALUES; ++k) {
        EXPECT_EQ(out[1][k], in[1][k]) << k;
        EXPECT_EQ(out[2][k], in[2][k]) << k;
    }
    EXPECT_DOUBLE_EQ(out[3][2], 1.0);
    EXPECT_DOUBLE_EQ(out[3][4], t * 64.0);
}

// A pixel beyond the draw area; with a native-wide target the columns of
// the whole surface (one more each side).
TEST(GlProjectedClip, BoundsOfTheDrawAreaAndTheWideSurface) {
    gl_draw_state_reset();
    gl_draw.area_left = 10, gl_draw.area_top = 20, gl_draw.area_right = 329, gl_draw.area_bottom = 259;
    GlClipBounds b = gl_projected_bounds();
    EXPECT_EQ(b.left, -1.0);   // min(left, 0) - 1
    EXPECT_EQ(b.right, 331.0);
    EXPECT_EQ(b.top, 19.0);
    EXPECT_EQ(b.bottom, 260.0);

    const GlWideState saved = gl_wide;
    gl_wide.width = 448, gl_wide.extra = 64, gl_wide.origin = 0;
    gl_wide.target = 1, gl_wide.target_slot = 0, gl_wide.target_key = 0;
    b = gl_projected_bounds();
    EXPECT_EQ(b.left, -65.0);    // the surface starts 64 columns left of VRAM x 0
    EXPECT_EQ(b.right, 385.0);   // ... and ends at 384
    gl_wide = saved;
    gl_draw_state_reset();
}

// One vertex behind w = 1: two fan triangles, none of whose vertices has
// w below 1, at the precise positions x / w, y / w, with weights 1 / w and
// the record's UV box as limits.
TEST(GlProjected, OneVertexBehindIsDrawnAsTwoFanTriangles) {
    SinkScope scope;
    double record[3 * GL_PROJECTED_VALUES];
    at(record, 40, 40, 0.5, 0, 0);
    at(record + 8, 200, 40, 4, 63, 0);
    at(record + 16, 40, 200, 4, 0, 63);
    EXPECT_EQ(projected_oversize(record, 0x100 | 2, 0, 480, -1, 0, 1), 1);   // 15-bit page at x 128
    gl_flush_textured_batch();
    ASSERT_EQ(s_drawn.size(), 6u);
    for (const TexturedVertex& v : s_drawn) {
        ASSERT_GT(v.q, 0.0f);
        EXPECT_LE(v.q, 1.0f);   // w = 1 / q >= 1
        EXPECT_EQ(v.limits[0], 0.0f);
        EXPECT_EQ(v.limits[1], 0.0f);
        EXPECT_EQ(v.limits[2], 63.0f);
        EXPECT_EQ(v.limits[3], 63.0f);
    }
    // The fan shares its first vertex, the crossing on edge 0-1.
    EXPECT_EQ(s_drawn[0].x, s_drawn[3].x);
    EXPECT_EQ(s_drawn[0].y, s_drawn[3].y);
    EXPECT_FLOAT_EQ(s_drawn[0].q, 1.0f);
    EXPECT_FLOAT_EQ(s_drawn[1].x, 200.0f);   // vertex 1 unchanged: 800 / 4
    EXPECT_FLOAT_EQ(s_drawn[1].q, 0.25f);
    EXPECT_FLOAT_EQ(s_drawn[1].u, 63.0f);
    // The precise state does not outlive the call.
    EXPECT_EQ(gl_draw.precise_valid, 0);
    EXPECT_EQ(gl_draw.perspective_valid, 0);
    EXPECT_EQ(gl_draw.projected, 0);
}

// Without the perspective flag the fan is affine; a triangle clipped away
// draws nothing, and values that are not numbers draw nothing.
TEST(GlProjected, AffineFanAndNothingLeft) {
    SinkScope scope;
    double record[3 * GL_PROJECTED_VALUES];
    at(record, 40, 40, 2, 0, 0);
    at(record + 8, 200, 40, 2, 63, 0);
    at(record + 16, 40, 200, 2, 0, 63);
    projected_oversize(record, 2, 0, 480, -1, 0, 0);
    gl_flush_textured_batch();
    ASSERT_EQ(s_drawn.size(), 3u);
    for (const TexturedVertex& v : s_drawn) EXPECT_EQ(v.q, 0.0f);

    s_drawn.clear();
    for (i32 i = 0; i < 3; ++i) record[i * 8 + 2] = 0.5;   // all behind w = 1
    projected_oversize(record, 2, 0, 480, -1, 0, 1);
    record[2] = NAN;
    projected_oversize(record, 2, 0, 480, -1, 0, 1);
    gl_flush_textured_batch();
    EXPECT_TRUE(s_drawn.empty());
}
