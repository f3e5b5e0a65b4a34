// Projection enhancements of the GTE: the squash ratio, the field-of-view
// ratio and the projection distance it gives, the [video] fov_scale of a
// game configuration, the squash of RTPS/RTPT (lifted for native 4:3 frames
// and exempt sites), the geometry table the transforms write, precise
// culling in NCLIP and the sign hook for native modules.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "devices/gte.h"
#include "devices/gte_divide.h"
#include "devices/gte_enhance.h"
#include "tests/devices/pgxp_rig.h"
#include "tests/support/test_paths.h"

using namespace pgxp_test;

namespace {

constexpr u32 RTPS = 0x0180001, RTPT = 0x0280030, NCLIP = 0x1400006;
constexpr u32 word_of(s32 x, s32 y) { return (u32)(u16)x | (u32)(u16)y << 16; }

bool g_native_43 = false, g_precise_nclip = false;
bool fake_native_43() { return g_native_43; }
bool fake_precise_nclip() { return g_precise_nclip; }
// What the engine was told of each transform: the count and the screen
// position SXY2 held when it was told.
struct VertexNote {
    int count;
    u32 sxy2;
};
std::vector<VertexNote> g_notes;
const CpuContext* g_noted_ctx = nullptr;
void fake_note_vertices(int count) { g_notes.push_back({count, g_noted_ctx ? g_noted_ctx->gte_data[GTE_SXY2] : 0}); }
void fake_tracking() {}
const GteWidescreenQueries k_fake_engine = {fake_native_43, fake_precise_nclip, fake_tracking, fake_note_vertices};

class GteEnhance : public ::testing::Test {
protected:
    Rig rig;
    CpuContext* c = &rig.ctx;
    void SetUp() override {
        rig.reset();
        g_native_43 = g_precise_nclip = false;
        gte_set_widescreen_queries(&k_fake_engine);
    }
    void TearDown() override {
        gte_set_widescreen_queries(nullptr);
        gte_set_widescreen_aspect(4, 3);
        gte_set_fov_ratio(1, 1);
        gte_set_widescreen_exempt_sites(nullptr, 0);
        pgxp_set_geometry_correction(false);
        pgxp_set_culling(false);
        pgxp_set_table_writes(true);
        pgxp_set_tolerance(0.5f);
        pgxp_set_enabled(false);
    }
    // Identity rotation, no translation, screen centre (160.5, 120), H.
    void camera(u32 h) {
        const u32 ctrl[][2] = {{0, 0x1000}, {1, 0}, {2, 0x1000}, {3, 0}, {4, 0x1000}, {5, 0}, {6, 0}, {7, 0},
                               {GTE_OFX, (u32)fx(160.5)}, {GTE_OFY, (u32)fx(120)}, {GTE_H, h}};
        for (const auto& w : ctrl) gte_write_control_register(c, w[0], w[1]);
    }
    void vertex_in(u32 n, s16 x, s16 y, s16 z) {
        gte_write_data_register(c, 2 * n, (u32)(u16)x | (u32)(u16)y << 16);
        gte_write_data_register(c, 2 * n + 1, (u32)(u16)z);
    }
    s32 sx(u32 reg) { return (s16)(u16)c->gte_data[reg]; }
};

TEST_F(GteEnhance, SquashRatioFromTheAspect) {
    struct Case {
        i32 w, h, num, den;
    };
    const Case cases[] = {{16, 9, 3, 4}, {21, 9, 4, 7}, {0, 9, 1, 1},   {16, 0, 1, 1},
                          {4, 3, 1, 1},  {-16, 9, 1, 1}, {32, 9, 3, 8}, {5, 4, 16, 15}};
    for (const Case& k : cases) {
        gte_set_widescreen_aspect(k.w, k.h);
        i32 num = 0, den = 0;
        gte_get_widescreen_squash(&num, &den);
        EXPECT_TRUE(num == k.num && den == k.den) << k.w << ":" << k.h << " gave " << num << ":" << den;
    }
}

TEST_F(GteEnhance, ProjectionDistanceFromTheFieldOfViewRatio) {
    struct Case {
        i32 num, den;
        u32 h, want;
    };
    const Case cases[] = {
        {1, 1, 250, 250},        {1000, 1000, 250, 250},   // 1:1 is off
        {1000, 2000, 250, 125},  {1000, 8000, 1, 1},        // the product below the denominator: 1
        {1000, 8000, 7, 1},      {1000, 8000, 16, 2},
        {1000, 500, 40000, 0xFFFF}, {1000, 500, 0xFFFF, 0xFFFF},
        {1000, 500, 0, 0},       {1000, 1250, 1000, 800},
        {0, 5, 300, 300},        {1000, -3, 300, 300},      // invalid ratios fall back to 1:1
    };
    for (const Case& k : cases) {
        EXPECT_EQ(gte_set_fov_ratio(k.num, k.den), 1);
        EXPECT_EQ(gte_projection_distance(k.h), k.want) << k.num << ":" << k.den << " H " << k.h;
    }
    // RTPS divides by the scaled distance: H 250 at 1000:2000 projects as H 125.
    camera(250);
    vertex_in(0, 37, -23, 300);
    gte_set_fov_ratio(1000, 2000);
    gte_command(c, RTPS);
    u32 flag = 0;
    const s64 q = gte_divide(125, 300, &flag);
    EXPECT_EQ(c->gte_data[GTE_SXY2], word_of((s32)((37 * q + fx(160.5)) >> 16), (s32)((-23 * q + fx(120)) >> 16)));
    EXPECT_EQ(c->gte_ctrl[GTE_H], 250u) << "H itself is left alone";
}

// The game configuration's [video] fov_scale; these files read the same
// in any TOML 1.0 reader.
TEST_F(GteEnhance, FovScaleFromTheGameConfiguration) {
    const std::string dir = test_temp_dir("gte_fov");
    const std::string prefix = "corvane: [video] fov_scale ignored (";
    const std::string suffix = "); using 1.0 (faithful)\n";
    struct Case {
        const char* what;
        const char* text;   // null: no file
        double want;
        const char* reason;   // null: no message; "" any reader text
    };
    const Case cases[] = {
        {"float", "[video]\nfov_scale = 1.5\n", 1.5, nullptr},
        {"integer", "[video]\nfov_scale = 2\n", 2.0, nullptr},
        {"largest", "[video]\nfov_scale = 8.0\n", 8.0, nullptr},
        {"no key", "[video]\nrenderer = \"opengl\"\n", 1.0, nullptr},
        {"no table", "[game]\nname = \"x\"\n", 1.0, nullptr},
        {"dotted key", "video.fov_scale = 0.5\n", 0.5, nullptr},
        {"a string", "[video]\nfov_scale = \"2\"\n", 1.0, "must be a number"},
        {"a boolean", "[video]\nfov_scale = true\n", 1.0, "must be a number"},
        {"zero", "[video]\nfov_scale = 0\n", 1.0, "must be > 0 and <= 8"},
        {"negative", "[video]\nfov_scale = -1.5\n", 1.0, "must be > 0 and <= 8"},
        {"above 8", "[video]\nfov_scale = 8.001\n", 1.0, "must be > 0 and <= 8"},
        {"infinite", "[video]\nfov_scale = inf\n", 1.0, "must be > 0 and <= 8"},
        {"not a number", "[video]\nfov_scale = nan\n", 1.0, "must be > 0 and <= 8"},
        {"video not a table", "video = 3\n", 1.0, ""},
        {"a syntax error", "[video]\nfov_scale = = 2\n", 1.0, ""},
        {"not UTF-8", "[video]\nfov_scale = 2\nname = '\xFF'\n", 1.0, ""},
        {"no file", nullptr, 1.0, ""},
    };
    int n = 0;
    for (const Case& k : cases) {
        const std::string path = dir + "/game" + std::to_string(n++) + ".toml";
        if (k.text) std::ofstream(path, std::ios::binary) << k.text;
        testing::internal::CaptureStderr();
        const double got = gte_load_fov_scale(path.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, k.want) << k.what;
        if (!k.reason) {
            EXPECT_EQ(err, "") << k.what;
        } else if (*k.reason) {
            EXPECT_EQ(err, prefix + k.reason + suffix) << k.what;
        } else {
            EXPECT_EQ(err.rfind(prefix, 0), 0u) << k.what << ": " << err;
            EXPECT_GT(err.size(), prefix.size() + suffix.size() + 1) << k.what << ": the reader's text";
        }
    }
    // A folder where the file should be.
    testing::internal::CaptureStderr();
    EXPECT_EQ(gte_load_fov_scale(dir.c_str()), 1.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(prefix, 0), 0u);
}

// RTPT with a 3:4 squash: X = IR1 x q x 3 / 4 before OFX, on every vertex.
TEST_F(GteEnhance, SquashOfProjectedX) {
    camera(300);   // H = SZ3: q = 0x10000
    u32 flag = 0;
    ASSERT_EQ(gte_divide(300, 300, &flag), 0x10000u);
    vertex_in(0, -100, 10, 300);
    vertex_in(1, 40, 10, 300);
    vertex_in(2, -101, 10, 300);
    gte_set_widescreen_aspect(16, 9);
    pgxp_set_table_writes(true);
    pgxp_set_geometry_correction(true);
    c->gpr[31] = 0x80045670;
    gte_command(c, RTPT);
    // -75 + 160.5, 30 + 160.5, -75.75 + 160.5.
    EXPECT_EQ(sx(GTE_SXY0), 85);
    EXPECT_EQ(sx(GTE_SXY1), 190);
    EXPECT_EQ(sx(GTE_SXY2), 84);
    EXPECT_EQ((s32)c->gte_data[GTE_IR1], -101) << "IR1 keeps the unsquashed value";
    // The precise positions recorded carry the squash: -75 x 0x10000 + OFX.
    EXPECT_EQ(pgxp_gte_data_cell(GTE_SXY0)->x, -75 * 0x10000 + fx(160.5));
    i32 x = 0, y = 0;
    ASSERT_TRUE(pgxp_geometry_table_lookup(c->gte_data[GTE_SXY2], &x, &y));
    EXPECT_EQ(x, -101 * 0x10000 * 3 / 4 + fx(160.5));
    EXPECT_EQ(y, 10 * 0x10000 + fx(120));

    // RTPS of V0 alone, squashed.
    gte_command(c, RTPS);
    EXPECT_EQ(sx(GTE_SXY2), 85);
    // No squash in a frame the widescreen engine draws at 4:3...
    g_native_43 = true;
    gte_command(c, RTPS);
    EXPECT_EQ(sx(GTE_SXY2), 60);
    g_native_43 = false;
    // ... nor at an exempt site: the return address, masked to 29 bits.
    const u32 sites[2] = {0x00012340, 0xA0045670};
    gte_set_widescreen_exempt_sites(sites, 2);
    gte_command(c, RTPS);
    EXPECT_EQ(sx(GTE_SXY2), 60);
    c->gpr[31] = 0x80045678;
    gte_command(c, RTPS);
    EXPECT_EQ(sx(GTE_SXY2), 85) << "another site is squashed";
    gte_set_widescreen_exempt_sites(sites, 0);
    c->gpr[31] = 0x80045670;
    gte_command(c, RTPS);
    EXPECT_EQ(sx(GTE_SXY2), 85) << "the list was cleared";
    // At most 32 sites are kept.
    u32 many[40];
    for (u32 i = 0; i < 40; ++i) many[i] = 0x80050000 + 4 * i;
    gte_set_widescreen_exempt_sites(many, 40);
    c->gpr[31] = many[31];
    gte_command(c, RTPS);
    EXPECT_EQ(sx(GTE_SXY2), 60);
    c->gpr[31] = many[32];
    gte_command(c, RTPS);
    EXPECT_EQ(sx(GTE_SXY2), 85);
}

// Screen words of SXY0-SXY2 with precise positions in their shadow cells.
struct Triangle {
    s32 ix[3], iy[3];
    i32 x[3], y[3];
};

class GteNclip : public GteEnhance {
protected:
    void load(const Triangle& t) {
        for (u32 i = 0; i < 3; ++i) {
            const u32 word = word_of(t.ix[i], t.iy[i]);
            c->gte_data[GTE_SXY2] = c->gte_data[GTE_SXYP] = word;
            pgxp_record_sxy(t.x[i], t.y[i], 100, word);   // pushes the cells on
        }
        for (u32 i = 0; i < 3; ++i) c->gte_data[GTE_SXY0 + i] = word_of(t.ix[i], t.iy[i]);
    }
    s32 nclip(const Triangle& t) {
        load(t);
        gte_command(c, NCLIP);
        return (s32)c->gte_data[GTE_MAC0];
    }
};

// Integer vertices on one line (MAC0 0); the precise middle one a quarter
// pixel below the line: P = -2 x 0.25 pixels = -2^31 in 32.32.
const Triangle k_flat = {{0, 1, 2}, {0, 0, 0}, {0, 0x10000, 0x20000}, {0, 0x4000, 0}};

TEST_F(GteNclip, PreciseCullingReplacesADisagreeingMac0) {
    pgxp_set_tolerance(-1.0f);
    EXPECT_EQ(nclip(k_flat), 0) << "geometry correction off";
    pgxp_set_geometry_correction(true);
    EXPECT_EQ(nclip(k_flat), 0) << "culling off";
    pgxp_set_culling(true);
    EXPECT_EQ(nclip(k_flat), -1);

    // A larger precise area in whole pixels, rounded: 100 x 0.5 = 50.
    Triangle big = k_flat;
    big.ix[2] = 100, big.x[2] = 100 * 0x10000;
    big.y[1] = 0x8000;
    EXPECT_EQ(nclip(big), -50);

    // The integer orientation agrees: nothing changes.
    Triangle agree = {{0, 10, 0}, {0, 0, 10}, {0, 0xA0000, 0}, {0, 0x4000, 0xA8000}};
    EXPECT_EQ(nclip(agree), 100);
    // A cell that fails the consistency test keeps the integer result.
    Triangle off = k_flat;
    off.y[1] = 0x14000;   // a pixel and a quarter away from its integer
    EXPECT_EQ(nclip(off), 0);
    // Without tracking the shadows are not asked.
    pgxp_set_enabled(false);
    EXPECT_EQ(nclip(k_flat), 0);
    pgxp_set_enabled(true);
    // A native module's run skips it.
    ASSERT_TRUE(pgxp_begin_native_run());
    load(k_flat);
    gte_command(c, NCLIP);
    pgxp_end_native_run();
    EXPECT_EQ((s32)c->gte_data[GTE_MAC0], 0);
    // A word the cell was not recorded for.
    load(k_flat);
    c->gte_data[GTE_SXY1] = 0x00000801;   // x 2049: MAC0 is still 0
    gte_command(c, NCLIP);
    EXPECT_EQ((s32)c->gte_data[GTE_MAC0], 0);
}

TEST_F(GteNclip, SignHookAnswersFromTheLastPreciseOrientation) {
    // MAC0 5 from the integers; the precise positions wind the other way.
    const Triangle t = {{0, 5, 0}, {0, 0, 1}, {0, 0x50000, 0}, {0, 0, -0x10000}};
    EXPECT_EQ(nclip(t), 5);
    EXPECT_EQ(gte_nclip_sign_hook(5, 0x80012345), 1) << "the engine's precise NCLIP is off";
    g_precise_nclip = true;
    EXPECT_EQ(nclip(t), 5);
    EXPECT_EQ(gte_nclip_sign_hook(5, 0x80012345), -1);
    EXPECT_EQ(gte_nclip_sign_hook(6, 0x80012345), 1);
    EXPECT_EQ(gte_nclip_sign_hook(-6, 0x80012345), -1);
    EXPECT_EQ(gte_nclip_sign_hook(0, 0x80012345), 0);
    EXPECT_EQ(gte_nclip_sign_hook(5, 0x80012345), -1);
    pgxp_new_geometry_generation();
    EXPECT_EQ(gte_nclip_sign_hook(5, 0x80012345), 1);
    GteNclipCounters n;
    gte_get_nclip_counters(&n);
    EXPECT_EQ(n.last_site, 0x80012345u);
    // Another NCLIP writes a new record.
    EXPECT_EQ(nclip(t), 5);
    EXPECT_EQ(gte_nclip_sign_hook(5, 0), -1);
    gte_write_data_register(c, GTE_SXY0, word_of(0, 0));   // a plain write: the cell is reset
    gte_command(c, NCLIP);
    EXPECT_EQ(gte_nclip_sign_hook(5, 0), 1) << "no record without three precise positions";
}

// The engine hears of every perspective transform once it is done: 1
// vertex for RTPS and 3 for RTPT, in native runs as in translated ones.
TEST_F(GteEnhance, WidescreenEngineCountsTransformedVertices) {
    camera(200);
    g_noted_ctx = c;
    for (const bool native : {false, true}) {
        g_notes.clear();
        if (native) pgxp_begin_native_run();
        vertex_in(0, 10, 20, 1000);
        vertex_in(1, -30, 5, 800);
        vertex_in(2, 7, -9, 1200);
        gte_command(c, RTPS);
        const u32 after_rtps = c->gte_data[GTE_SXY2];
        gte_command(c, RTPT);
        const u32 after_rtpt = c->gte_data[GTE_SXY2];
        if (native) pgxp_end_native_run();
        ASSERT_EQ(g_notes.size(), 2u) << "native " << native;
        EXPECT_EQ(g_notes[0].count, 1);
        EXPECT_EQ(g_notes[1].count, 3);
        EXPECT_EQ(g_notes[0].sxy2, after_rtps) << "told after the transform, native " << native;
        EXPECT_EQ(g_notes[1].sxy2, after_rtpt) << "told after the transform, native " << native;
    }
    g_noted_ctx = nullptr;
}

}  // namespace
