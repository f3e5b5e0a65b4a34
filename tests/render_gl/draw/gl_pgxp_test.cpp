// Precise vertices in the batchers, without a context: which triangles are
// depth-tested, when and why the depth buffer is cleared (and over how
// much), the depth codes, seam widening, the environment's values, the
// settings' answers and the GPU's question through the port.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gpu/renderer/gl_port.h"
#include "present/path/present_display.h"
#include "render_gl/context/gl_backend.h"
#include "render_gl/draw/gl_color_batcher.h"
#include "render_gl/draw/gl_textured_batcher.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/vram/gl_vram_ops.h"
#include "tests/render_gl/draw/gl_pgxp_fixture.h"
#include "tests/support/test_paths.h"
#include <gtest/gtest.h>

using namespace gl_test;

namespace {
struct Flush {
    GlColorKey key;
    std::vector<ColorVertex> v;
};
std::vector<Flush> s_color;
std::vector<std::pair<GlTexturedKey, std::vector<TexturedVertex>>> s_textured;

void record_color(const GlColorKey& key, const ColorVertex* v, i32 count) {
    s_color.push_back({key, std::vector<ColorVertex>(v, v + count)});
}
void record_textured(const GlTexturedKey& key, const TexturedVertex* v, i32 count) {
    s_textured.push_back({key, std::vector<TexturedVertex>(v, v + count)});
}

struct SinkScope : PgxpScope {
    SinkScope() {
        gl_color_batch_reset();
        gl_textured_batch_reset();
        gl_coherence.raw_stale_rect.valid = 0;
        s_color.clear();
        s_textured.clear();
        gl_color_batch_set_sink(record_color);
        gl_textured_batch_set_sink(record_textured);
    }
    ~SinkScope() {
        gl_color_batch_reset();
        gl_textured_batch_reset();
        gl_color_batch_set_sink(nullptr);
        gl_textured_batch_set_sink(nullptr);
    }
};

const float k_xy[6] = {10.25f, 10.5f, 60.75f, 12.0f, 20.0f, 70.5f};

// A precise colour triangle of depths z (null: none) and blend value `blend`.
void colour(const float* z, i32 blend = -1, const float* xy = k_xy) {
    precise_next(xy, z);
    const i32 xs[3] = {(i32)xy[0], (i32)xy[2], (i32)xy[4]}, ys[3] = {(i32)xy[1], (i32)xy[3], (i32)xy[5]};
    const u16 c[3] = {31, 31 << 5, 31 << 10};
    gl_batch_color_polygon(GL_PRIM_TRIANGLES, xs, ys, c, 3, blend, false);
    gl_clear_primitive_data();
}

void textured(const float* z, i32 semi = -1) {
    precise_next(k_xy, z);
    const i32 xs[3] = {10, 60, 20}, ys[3] = {10, 12, 70}, us[3] = {0, 50, 10}, vs[3] = {0, 2, 60};
    const float c[9] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    gl_batch_textured_polygon(xs, ys, us, vs, c, 2, 0, 480, false, semi, nullptr);
    gl_clear_primitive_data();
}

const float k_near[3] = {2000.0f, 2100.0f, 2200.0f};
}  // namespace

TEST(GlPgxpDepth, DecisionTable) {
    const float nan = NAN;
    struct Case {
        const char* name;
        bool depth, opaque, precise, valid;
        float z[3];
        float near_limit;
        bool tested;
    } cases[] = {
        {"all there", true, true, true, true, {2000, 3000, 4000}, 1024, true},
        {"smallest 1024", true, true, true, true, {1024, 3000, 4000}, 1024, true},
        {"smallest 1023", true, true, true, true, {3000, 1023, 4000}, 1024, false},
        {"depth off", false, true, true, true, {2000, 3000, 4000}, 1024, false},
        {"semi-transparent", true, false, true, true, {2000, 3000, 4000}, 1024, false},
        {"no precise vertices", true, true, false, true, {2000, 3000, 4000}, 1024, false},
        {"no valid depths", true, true, true, false, {2000, 3000, 4000}, 1024, false},
        {"a NaN is left out", true, true, true, true, {nan, 3000, 1500}, 1024, true},
        {"a NaN beside a near one", true, true, true, true, {nan, 3000, 1000}, 1024, false},
        {"near limit 0", true, true, true, true, {1, 2, 3}, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gl_depth_decision(c.depth, c.opaque, c.precise, c.valid, c.z, c.near_limit), c.tested) << c.name;
}

// The clear rule alone: stale at start, a jump of the threshold or more
// past the last average, stale again for a reason.
TEST(GlPgxpDepth, ClearRuleTable) {
    GlDepthClearState s = {true, GL_DEPTH_SETTING, false, 0.0f};
    struct Step {
        float average;
        bool stale_before;   // made stale (reason 1) before the triangle
        bool clear;
        i32 reason;
    } steps[] = {
        {2000, false, true, 0},    // stale at start
        {3000, false, false, 0},   // 1,000 farther: no clear
        {7095, false, false, 0},   // 4,095 farther
        {11191, false, true, 3},   // 4,096 farther: a jump
        {500, false, false, 0},    // nearer never clears
        {600, true, true, 1},      // stale for a draw-area change
        {4696, true, true, 3},     // a jump wins over the stale reason
    };
    for (const Step& t : steps) {
        if (t.stale_before) s.stale = true, s.reason = GL_DEPTH_DRAW_AREA;
        i32 reason = -1;
        EXPECT_EQ(gl_depth_clear_due(&s, t.average, 4096.0f, &reason), t.clear) << t.average;
        if (t.clear) EXPECT_EQ(reason, t.reason) << t.average;
        EXPECT_FALSE(s.stale);
        EXPECT_TRUE(s.drawn);
        EXPECT_EQ(s.last_average, t.average);
    }
    // A threshold of 0 or less turns the jump rule off.
    i32 reason = -1;
    EXPECT_FALSE(gl_depth_clear_due(&s, 60000.0f, 0.0f, &reason));
}

// Through the batchers: the first depth-tested triangle clears (reason 0
// after the setting), the next does not; a draw-area change, a fill and a
// presented frame make the buffer stale (reasons 1, 2, 4) only once a
// depth-tested triangle was drawn; the clear covers the draw area and
// 1,024 columns beyond each side.
TEST(GlPgxpDepth, ClearsAndTheirReasonsThroughTheBatchers) {
    SinkScope scope;
    static u16 vram[1024 * 512];
    gl_init(vram);
    gl_depth_mark_stale(GL_DEPTH_FILL);   // nothing drawn yet: stays reason 0
    EXPECT_EQ(set_pgxp_depth(1), 1);
    gl_set_draw_area(0, 0, 319, 239);     // before any depth-tested triangle: no effect
    colour(k_near);
    colour(k_near);
    gl_flush_batches();
    const GlDepthStats& st = gl_depth_stats();
    EXPECT_EQ(st.clears, 1u);
    EXPECT_EQ(st.reasons[0], 1u);
    EXPECT_EQ(st.triangles, 2u);
    ASSERT_EQ(s_color.size(), 2u);
    const Flush& clear = s_color[0];
    EXPECT_EQ(clear.key.depth_mode, 2);
    EXPECT_EQ(clear.key.blend, -1);
    ASSERT_EQ(clear.v.size(), 6u);
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (const ColorVertex& v : clear.v) {
        EXPECT_LT(v.a, 0.0f);
        x0 = std::fmin(x0, v.x), x1 = std::fmax(x1, v.x), y0 = std::fmin(y0, v.y), y1 = std::fmax(y1, v.y);
    }
    EXPECT_EQ(x0, -1024.0f);
    EXPECT_EQ(x1, 320.0f + 1024.0f);
    EXPECT_EQ(y0, 0.0f);
    EXPECT_EQ(y1, 240.0f);
    EXPECT_EQ(s_color[1].key.depth_mode, 1);
    EXPECT_EQ(s_color[1].v.size(), 6u);

    gl_set_draw_area(0, 0, 319, 239);   // the same area: no change
    colour(k_near);
    EXPECT_EQ(st.clears, 1u);
    gl_set_draw_area(0, 240, 319, 479);
    colour(k_near);
    gl_fill_rect(0, 0, 16, 16, 0);
    textured(k_near);
    present_note_frame();
    colour(k_near);
    gl_flush_batches();
    EXPECT_EQ(st.clears, 4u);
    EXPECT_EQ(st.reasons[1], 1u);
    EXPECT_EQ(st.reasons[2], 1u);
    EXPECT_EQ(st.reasons[4], 1u);

    // Turned off it is stale for the setting, and nothing else changes that.
    set_pgxp_depth(0);
    present_note_frame();
    colour(k_near);
    EXPECT_EQ(st.clears, 4u);
    EXPECT_EQ(gl_depth_clear_state().reason, GL_DEPTH_SETTING);
    // Turning it on again: stale with reason 0.
    set_pgxp_depth(1);
    colour(k_near);
    EXPECT_EQ(st.reasons[0], 2u);
}

// Semi-transparent precise triangles are not depth-tested but carry their
// depth code (and perspective flag); without valid depths there is no code.
TEST(GlPgxpDepth, CodesOfTestedAndSemiTransparentTriangles) {
    SinkScope scope;
    set_pgxp_depth(1);
    set_pgxp_color_perspective(1);
    gl_draw.set_mask = 1;
    colour(k_near, 1);
    colour(nullptr, 1);
    gl_flush_batches();
    ASSERT_EQ(s_color.size(), 1u);
    EXPECT_EQ(s_color[0].key.depth_mode, 0);
    for (i32 i = 0; i < 3; ++i) {
        EXPECT_EQ(s_color[0].v[(size_t)i].a, 1.0f + 2.0f * (k_near[i] + 65536.0f)) << i;
        EXPECT_EQ(s_color[0].v[(size_t)i + 3].a, 1.0f) << i;
    }
    EXPECT_EQ(gl_depth_stats().triangles, 0u);

    gl_draw.set_mask = 0;
    textured(k_near, 0);
    textured(k_near);
    textured(nullptr);
    gl_flush_batches();
    ASSERT_GE(s_textured.size(), 2u);
    EXPECT_EQ(s_textured[0].first.depth_mode, 0);
    const auto& opaque = s_textured[1];
    EXPECT_EQ(opaque.first.depth_mode, 1);
    for (i32 i = 0; i < 3; ++i) {
        EXPECT_EQ(s_textured[0].second[(size_t)i].a, -(k_near[i] + 65536.0f)) << i;
        EXPECT_EQ(opaque.second[(size_t)i].a, -(k_near[i] + 65536.0f)) << i;
    }
    EXPECT_EQ(s_textured.back().second.back().a, 1.0f);   // no depths: no code
    EXPECT_EQ(gl_depth_stats().clears, 1u);
}

// The bloom-source flag of a batch: marking on and a precise triangle
// with depths; it breaks both batches.
TEST(GlPgxpBloom, SourceFlagOfTheBatches) {
    SinkScope scope;
    EXPECT_EQ(gl_set_bloom_marking(1), 1);
    colour(k_near);
    colour(nullptr);
    textured(k_near);
    textured(nullptr);
    gl_flush_batches();
    ASSERT_EQ(s_color.size(), 2u);
    EXPECT_EQ(s_color[0].key.bloom, 1);
    EXPECT_EQ(s_color[1].key.bloom, 0);
    ASSERT_EQ(s_textured.size(), 2u);
    EXPECT_EQ(s_textured[0].first.bloom, 1);
    EXPECT_EQ(s_textured[1].first.bloom, 0);
}

TEST(GlPgxpSeam, DistanceTable) {
    struct Case {
        i32 mode, scale;
        float seam_px, d;
    } cases[] = {
        {1, 4, 1.0f, 0.25f}, {1, 1, 1.0f, 0.0f}, {1, 2, 3.0f, 1.5f}, {1, 4, 0.0f, 0.0f},
        {2, 2, 1.0f, 0.5f},  {2, 8, 1.0f, 0.5f}, {2, 1, 1.0f, 0.0f}, {0, 8, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gl_seam_distance(c.mode, c.scale, c.seam_px), c.d) << c.mode << " at " << c.scale;
}

namespace {
// Signed distance of point (px, py) from the line through a and b, positive
// on the side away from point c.
double away_from(double ax, double ay, double bx, double by, double cx, double cy, double px, double py) {
    const double nx = by - ay, ny = -(bx - ax), len = std::hypot(nx, ny);
    const double side = ((cx - ax) * nx + (cy - ay) * ny) > 0.0 ? -1.0 : 1.0;
    return side * ((px - ax) * nx + (py - ay) * ny) / len;
}
}  // namespace

// Every edge moves out by d, in either winding; linear attributes and
// 1 / sz follow the corners; sharp corners are cut at 2 d; degenerate
// triangles stay.
TEST(GlPgxpSeam, WideningMovesEachEdgeOutByD) {
    const float tris[][6] = {{10, 10, 60, 12, 20, 70}, {10, 10, 20, 70, 60, 12}, {0, 0, 100, 1, 0, 3}};
    for (const auto& xy : tris) {
        GlSeamTriangle t{};
        t.attrs = 5;
        for (i32 i = 0; i < 3; ++i) {
            t.x[i] = xy[2 * i], t.y[i] = xy[2 * i + 1];
            for (i32 k = 0; k < 5; ++k) t.attr[i][k] = (float)(k + 1) * t.x[i] - 2.0f * t.y[i];
            t.sz[i] = 1.0f / (0.001f + 0.00001f * t.x[i] + 0.00002f * t.y[i]);
        }
        const GlSeamTriangle old = t;
        ASSERT_TRUE(gl_seam_widen(&t, 0.25f));
        for (i32 e = 0; e < 3; ++e) {
            const i32 a = e, b = (e + 1) % 3, c = (e + 2) % 3;
            for (i32 v : {a, b}) {
                const double dist = away_from(old.x[a], old.y[a], old.x[b], old.y[b], old.x[c], old.y[c], t.x[v], t.y[v]);
                // A sharp corner's vertex moves 2 d along its bisector instead.
                if (std::fabs(dist - 0.25) > 1e-3) EXPECT_LE(std::hypot(t.x[v] - old.x[v], t.y[v] - old.y[v]), 0.5 + 1e-4);
                else EXPECT_NEAR(dist, 0.25, 1e-3);
            }
        }
        for (i32 i = 0; i < 3; ++i) {
            for (i32 k = 0; k < 5; ++k)
                EXPECT_NEAR(t.attr[i][k], (float)(k + 1) * t.x[i] - 2.0f * t.y[i], 2e-3) << i << " " << k;
            EXPECT_NEAR(1.0 / t.sz[i], 0.001 + 0.00001 * t.x[i] + 0.00002 * t.y[i], 1e-7) << i;
        }
    }
    GlSeamTriangle flat{};
    flat.attrs = 3;
    const float line[6] = {0, 0, 10, 10, 20, 20};
    for (i32 i = 0; i < 3; ++i) flat.x[i] = line[2 * i], flat.y[i] = line[2 * i + 1], flat.sz[i] = 100.0f;
    EXPECT_FALSE(gl_seam_widen(&flat, 0.5f));
    EXPECT_FALSE(gl_seam_widen(&flat, 0.0f));
}

// Seam mode 1 with the default width: a depth-tested triangle's edges move
// by 0.25 at effective scale 4, not at all at 1; untested triangles never.
TEST(GlPgxpSeam, ModeOneInTheBatcherFollowsTheScale) {
    SinkScope scope;
    set_pgxp_depth(1);
    set_pgxp_seam(1);
    for (i32 scale : {4, 1}) {
        gl_scale.effective_scale = scale;
        s_color.clear();
        colour(k_near);
        colour(k_near, 0);
        gl_flush_batches();
        ASSERT_FALSE(s_color.empty());
        const std::vector<ColorVertex>& tested = s_color[s_color.size() - 2].v;
        const std::vector<ColorVertex>& semi = s_color.back().v;
        for (i32 e = 0; e < 3; ++e) {
            const i32 a = e, b = (e + 1) % 3, c = (e + 2) % 3;
            const double d = away_from(k_xy[2 * a], k_xy[2 * a + 1], k_xy[2 * b], k_xy[2 * b + 1], k_xy[2 * c],
                                       k_xy[2 * c + 1], tested[(size_t)a].x, tested[(size_t)a].y);
            EXPECT_NEAR(d, scale == 4 ? 0.25 : 0.0, 1e-4) << "scale " << scale << " edge " << e;
            EXPECT_EQ(semi[(size_t)e].x, k_xy[2 * e]);
        }
    }
}

// PSX_PGXP_DEPTH_TOL 0.9 acts as 0.5 and a negative one as 0; the other
// values' defaults and rules.
TEST(GlPgxpSettings, EnvironmentValues) {
    PgxpScope scope;
    const GlPgxpEnv& none = gl_pgxp_env();
    EXPECT_EQ(none.near_limit, 1024.0f);
    EXPECT_EQ(none.tolerance, 0.02f);
    EXPECT_EQ(none.seam_px, 1.0f);
    EXPECT_TRUE(none.log_path.empty());
    struct Case {
        const char *near_limit, *tol, *seam, *log;
        float want_near, want_tol, want_seam;
        bool logs;
    } cases[] = {
        {"500", "0.9", "2.5", "tri.log", 500.0f, 0.5f, 2.5f, true},
        {"", "-0.1", "-3", "", 1024.0f, 0.0f, 0.0f, false},
        {"-20", "0.1", "0", "x", -20.0f, 0.1f, 0.0f, true},
        {"abc", "nan", "1", "x", 1024.0f, 0.0f, 1.0f, true},
    };
    for (const Case& c : cases) {
        runtime_switches.pgxp_depth_near = c.near_limit;
        runtime_switches.pgxp_depth_tol = c.tol;
        runtime_switches.pgxp_seam_px = c.seam;
        runtime_switches.pgxp_tri_log = c.log;
        gl_pgxp_forget_env();
        const GlPgxpEnv& e = gl_pgxp_env();
        EXPECT_EQ(e.near_limit, c.want_near) << c.near_limit;
        EXPECT_EQ(e.tolerance, c.want_tol) << c.tol;
        EXPECT_EQ(e.seam_px, c.want_seam) << c.seam;
        EXPECT_EQ(!e.log_path.empty(), c.logs) << c.log;
    }
    // Read once: a later change is not seen until forgotten.
    runtime_switches.pgxp_depth_tol = "0.3";
    EXPECT_EQ(gl_pgxp_env().tolerance, 0.0f);
    // A path of 400 characters is not cut to another name: no log.
    runtime_switches.pgxp_tri_log = std::string(399, 'a');
    gl_pgxp_forget_env();
    EXPECT_EQ(gl_pgxp_env().log_path.size(), 399u);
    runtime_switches.pgxp_tri_log = std::string(400, 'a');
    gl_pgxp_forget_env();
    EXPECT_TRUE(gl_pgxp_env().log_path.empty());
}

// The setters' answers and the GPU's question through the port.
TEST(GlPgxpSettings, SettersAndThePortQuestion) {
    PgxpScope scope;
    gl_install_renderer_port();
    EXPECT_FALSE(gl_is_pgxp_active());
    EXPECT_EQ(set_pgxp_seam(7), 1);
    EXPECT_EQ(gl_pgxp_settings().seam, 2);
    EXPECT_TRUE(gl_is_pgxp_active());
    EXPECT_EQ(set_pgxp_seam(-1), 0);
    EXPECT_EQ(gl_pgxp_settings().seam, 0);
    EXPECT_EQ(set_pgxp_color_perspective(5), 1);
    EXPECT_EQ(gl_pgxp_settings().color, 1);
    EXPECT_EQ(set_pgxp_color_perspective(0), 0);
    EXPECT_EQ(gl_set_bloom_marking(1), 1);
    EXPECT_TRUE(gl_is_pgxp_active());
    EXPECT_EQ(gl_set_bloom_marking(0), 0);
    gl_draw.depths_valid = 1;
    EXPECT_EQ(set_pgxp_depth(1), 1);
    EXPECT_EQ(gl_draw.depths_valid, 0);   // the current depths dropped
    EXPECT_TRUE(gl_is_pgxp_active());
    set_pgxp_depth_threshold(-1.5);
    EXPECT_EQ(gl_pgxp_settings().threshold, -1.5f);
    EXPECT_EQ(set_pgxp_depth(0), 0);
    EXPECT_FALSE(gl_is_pgxp_active());
    gl_install_port(nullptr);
}

namespace {
std::string read_all(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "(missing)";
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return text;
}
void touch(const std::string& path) { std::fclose(std::fopen(path.c_str(), "w")); }
}  // namespace

// With the path set and "<path>.on" present every batched triangle appends
// a line and every clear "C"; removing the switch closes the log, and
// recreating it appends to the same file.
TEST(GlPgxpLog, LinesWhileTheSwitchFileExists) {
    SinkScope scope;
    const std::string dir = test_temp_dir("pgxp-log");
    const std::string log = dir + "/tri.log";
    runtime_switches.pgxp_tri_log = log;
    gl_pgxp_forget_env();
    gl_draw.area_left = 0, gl_draw.area_top = 0, gl_draw.area_right = 319, gl_draw.area_bottom = 239;
    colour(k_near);   // no switch file yet: nothing
    EXPECT_EQ(read_all(log), "(missing)");

    touch(log + ".on");
    set_pgxp_depth(1);
    colour(k_near);
    colour(nullptr, 2);
    textured(nullptr, 1);
    std::remove((log + ".on").c_str());
    colour(k_near);   // closed: not written
    touch(log + ".on");
    textured(k_near);
    const std::string want =
        "C\n"
        "G 1 -1 1 10.250 10.500 2000.0 60.750 12.000 2100.0 20.000 70.500 2200.0 area 0 0 319 239\n"
        "G 0 2 0 10.250 10.500 0.0 60.750 12.000 0.0 20.000 70.500 0.0 area 0 0 319 239\n"
        "T 0 1 0 10.250 10.500 0.0 60.750 12.000 0.0 20.000 70.500 0.0 area 0 0 319 239\n"
        "T 1 -1 1 10.250 10.500 2000.0 60.750 12.000 2100.0 20.000 70.500 2200.0 area 0 0 319 239\n";
    gl_tri_log_close();
    EXPECT_EQ(read_all(log), want);
    std::remove((log + ".on").c_str());
}

// The near limit: smallest depth 1023 is drawn without depth, 1024 with.
TEST(GlPgxpDepth, NearLimitInTheBatcher) {
    SinkScope scope;
    set_pgxp_depth(1);
    const float under[3] = {1023.0f, 3000.0f, 3000.0f}, at_limit[3] = {3000.0f, 1024.0f, 3000.0f};
    colour(under);
    colour(at_limit);
    gl_flush_batches();
    ASSERT_EQ(s_color.size(), 3u);   // the plain batch, the clear, the tested batch
    EXPECT_EQ(s_color[0].key.depth_mode, 0);
    EXPECT_EQ(s_color[1].key.depth_mode, 2);
    EXPECT_EQ(s_color[2].key.depth_mode, 1);
}
