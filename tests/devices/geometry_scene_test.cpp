// Geometry correction from a guest program to the picture: the fixture
// program geometry_scene projects three triangles with RTPT and draws them
// through DMA (one packet with tracked words, one whose words lost their
// tracking) and through CPU stores to the GP0 port. With geometry
// correction on, primitive set-up must get each vertex at its 16.16
// position (the memory shadow for the tracked packet, the geometry table
// for the others) and the software backend's shadow surface at scale 4
// must draw the triangles from those sub-pixel positions; with it off both
// the VRAM and the shadow hold what integer vertices give.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/abi/cpu_context.h"
#include "core/boot/bare_run.h"
#include "core/boot/exe_image.h"
#include "core/bus/memory.h"
#include "devices/gte_divide.h"
#include "devices/pgxp.h"
#include "devices/pgxp_geometry.h"
#include "gpu/commands/gpu.h"
#include "gpu/renderer/renderer.h"
#include "gpu/setup/setup.h"
#include "gpu/sw/sw_backend.h"
#include "machine/machine.h"

namespace {

constexpr u32 RESULTS = 0x180000;   // physical
constexpr u32 PACKETS = 0x80120000;
constexpr int SCALE = 4;
constexpr int VIEW_W = 320, VIEW_H = 240;   // the scene lies inside
const u16 k_colours[3] = {0x001F, 0x03E0, 0x7C00};   // red, green, blue as GP0 turns them into 15 bits

std::string fixture_path() { return std::string(CORVANE_BINARY_DIR) + "/guest/tests/geometry_scene.exe"; }

// The vertices of the program's three triangles and its camera.
const s16 k_vertices[3][3][3] = {
    {{-100, -60, 400}, {-20, -70, 380}, {-70, 10, 420}},
    {{20, -60, 400}, {100, -55, 390}, {60, 20, 410}},
    {{-60, 40, 300}, {20, 45, 310}, {-20, 100, 330}},
};

struct Position {
    i32 x, y;   // 16.16
    u32 word;
};

Position projected(const s16* v) {
    u32 flag = 0;
    const s64 q = gte_divide(250, (u32)v[2], &flag);
    const i32 x = (i32)(v[0] * q + 0x00A08000), y = (i32)(v[1] * q + 0x00780000);
    return Position{x, y, (u32)(u16)(x >> 16) | (u32)(y >> 16) << 16};
}

// What primitive set-up asked for and got.
struct Lookup {
    u32 source, word;
    i32 result, x, y;
};
std::vector<Lookup> g_lookups;

i32 recording_get_vertex(u32 source, u32 word, i32 ix, i32 iy, i32* x, i32* y, s16* z) {
    const i32 r = pgxp_get_vertex(source, word, ix, iy, x, y, z);
    g_lookups.push_back(Lookup{source, word, r, *x, *y});
    return r;
}
const GpuVertexSource k_recording = {pgxp_geometry_correction_enabled, recording_get_vertex,
                                     pgxp_lookup_screen_vertex};

struct Pictures {
    std::vector<u16> vram;
    std::vector<u32> shadow;   // the view area at scale 4, 0xFFRRGGBB
    u32 results[9];
};

std::vector<u32> shadow_view() {
    std::vector<u32> out((size_t)VIEW_W * SCALE * VIEW_H * SCALE);
    const i32 n = renderer_render_display_hires(out.data(), VIEW_W * SCALE * 4, 0, 0, VIEW_W, VIEW_H);
    EXPECT_EQ(n, (i32)out.size()) << "no shadow surface";
    return out;
}

Pictures run_scene(bool correction) {
    static CpuContext ctx;
    std::string error;
    const ExeImage exe = exe_load_file(fixture_path(), &error);
    EXPECT_TRUE(exe.valid) << error;
    renderer_select(RENDERER_SOFTWARE);
    bare_machine_reset(&ctx, nullptr);
    renderer_set_scale(SCALE);
    EXPECT_TRUE(exe_copy_into_ram(exe, &error)) << error;
    exe_set_start_registers(&ctx, exe);

    pgxp_set_table_writes(true);
    pgxp_set_tolerance(-1.0f);
    pgxp_set_geometry_correction(correction);
    pgxp_set_enabled(true);   // tracking either way: only the correction differs
    gpu_set_vertex_source(&k_recording);
    g_lookups.clear();
    const BareRunResult r = bare_run(&ctx, BareRunLimits{20000000, true});
    EXPECT_EQ(r.stop, BARE_STOP_LOOP) << bare_stop_name(r.stop) << " at " << std::hex << r.pc;
    gpu_set_vertex_source(nullptr);

    Pictures p;
    p.vram.assign(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
    p.shadow = shadow_view();
    std::memcpy(p.results, mem_get_ram() + RESULTS, sizeof p.results);
    pgxp_set_geometry_correction(false);
    pgxp_set_enabled(false);
    renderer_set_scale(1);
    return p;
}

// The same three triangles drawn straight into the software backend, from
// the given 16.16 positions (integer ones when `precise` is false).
std::vector<u32> reference_shadow(const Position (&v)[3][3], bool precise) {
    std::vector<u16> vram(1024 * 512, 0);
    renderer_select(RENDERER_SOFTWARE);
    sw_set_scale(SCALE);
    sw_init(vram.data());
    sw_set_draw_area(0, 0, 1023, 511);
    for (int t = 0; t < 3; ++t) {
        if (precise)
            sw_set_precise_vertices(true, v[t][0].x, v[t][0].y, v[t][1].x, v[t][1].y, v[t][2].x, v[t][2].y);
        sw_draw_flat_triangle(v[t][0].x >> 16, v[t][0].y >> 16, v[t][1].x >> 16, v[t][1].y >> 16, v[t][2].x >> 16,
                              v[t][2].y >> 16, k_colours[t]);
    }
    std::vector<u32> out((size_t)VIEW_W * SCALE * VIEW_H * SCALE);
    sw_render_display_hires(out.data(), VIEW_W * SCALE * 4, 0, 0, VIEW_W, VIEW_H);
    sw_set_scale(1);
    sw_init(gpu_get_vram());
    return out;
}

size_t differing(const std::vector<u32>& a, const std::vector<u32>& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

class GeometryScene : public ::testing::Test {
protected:
    Position want[3][3];
    void SetUp() override {
        if (!std::filesystem::exists(fixture_path())) GTEST_SKIP() << "guest fixtures not built (no cross compiler)";
        for (int t = 0; t < 3; ++t)
            for (int i = 0; i < 3; ++i) want[t][i] = projected(k_vertices[t][i]);
    }
};

TEST_F(GeometryScene, SetUpGetsEachVertexAtItsPrecisePosition) {
    const Pictures on = run_scene(true);
    for (int n = 0; n < 9; ++n) EXPECT_EQ(on.results[n], want[n / 3][n % 3].word) << "screen word " << n;

    ASSERT_EQ(g_lookups.size(), 9u) << "three triangles of three vertices";
    // Triangle A: the packet's words, tracked from SWC2. Triangle B: the
    // same packet list, its words untracked: the table. Triangle C: CPU
    // stores to the port, no RAM address: the table.
    const i32 want_result[3] = {2, 1, 1};
    for (int n = 0; n < 9; ++n) {
        const Lookup& l = g_lookups[n];
        const Position& w = want[n / 3][n % 3];
        EXPECT_EQ(l.word, w.word) << "vertex " << n;
        EXPECT_EQ(l.result, want_result[n / 3]) << "vertex " << n;
        EXPECT_EQ(l.x, w.x) << "vertex " << n;
        EXPECT_EQ(l.y, w.y) << "vertex " << n;
        if (n < 6) EXPECT_EQ(l.source, (PACKETS & 0x1FFFFFFF) + (n < 3 ? 0 : 0x20) + 8 + 4 * (n % 3)) << "vertex " << n;
    }

    // The shadow surface drew the triangles from the sub-pixel positions.
    const std::vector<u32> precise = reference_shadow(want, true);
    const std::vector<u32> integer = reference_shadow(want, false);
    ASSERT_GT(differing(precise, integer), 100u) << "the scene must show the difference";
    EXPECT_EQ(differing(on.shadow, precise), 0u);

    // Off: the integer vertices everywhere, and the 1x VRAM the same as
    // with geometry correction on.
    const Pictures off = run_scene(false);
    EXPECT_TRUE(g_lookups.empty()) << "no lookups without geometry correction";
    EXPECT_EQ(differing(off.shadow, integer), 0u);
    EXPECT_TRUE(off.vram == on.vram) << "the 1x pass keeps the integer vertices";
    size_t drawn = 0;
    for (u16 px : on.vram) drawn += px != 0;
    EXPECT_GT(drawn, 1000u);
}

}  // namespace
