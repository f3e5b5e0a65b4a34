// Precise-vertex and perspective set-up of triangles, with a fake vertex
// source standing in for the precision tracker.
#include <gtest/gtest.h>

#include "gpu/setup/setup.h"
#include "tests/gpu/gpu_test_util.h"

namespace {

constexpr u32 PACKET = 0x80010000;   // guest address of the command word

bool g_correction;
s16 g_depth[3];          // per vertex word (by order of address)
u16 g_screen_z[3];
u32 g_seen_address[3];

int slot(u32 address) { return (int)((address & 0xFF) - 4) / 8; }   // words 1, 3, 5 of 0x24

bool fake_correction() { return g_correction; }

// Vertex words of this packet get x + 0.5 and y + 0.25 and their depth.
i32 fake_get_vertex(u32 address, u32, i32 ix, i32 iy, i32* x, i32* y, s16* z) {
    *x = ix * 65536, *y = iy * 65536, *z = 0;
    if ((address & ~0xFFu) != PACKET) return 0;
    *x += 0x8000, *y += 0x4000, *z = g_depth[slot(address) % 3];
    return 2;
}

bool fake_screen_vertex(u32 address, u32, i32* x, i32* y, u16* z) {
    const int i = slot(address) % 3;
    g_seen_address[i] = address;
    *x = *y = 0;
    *z = g_screen_z[i];
    return *z != 0;
}

const GpuVertexSource k_fake = {fake_correction, fake_get_vertex, fake_screen_vertex};

class SetupPreciseTest : public ::testing::Test {
protected:
    void SetUp() override {
        gpu_start(&k_recording_plain);
        gpu_set_vertex_source(&k_fake);
        g_correction = true;
        g_depth[0] = g_depth[1] = g_depth[2] = 0;
        gp0({0xE3000000, 0xE4000000 | 511 << 10 | 1023, 0xE5000000 | 1 << 11 | 5});  // offset (5, 1)
        call_log().clear();
    }
    void TearDown() override {
        gpu_set_vertex_source(nullptr);
        gpu_set_perspective_texturing(false);
        renderer_use_backend(nullptr, RENDERER_SOFTWARE);
    }
    // A textured triangle 0x24 with vertices (0,0), (16,0), (0,16).
    void textured_triangle(u32 source) {
        const u32 words[7] = {0x24808080, 0x00000000, 0, 0x00000010, 0x00000010, 0x00100000, 0x1000};
        for (u32 i = 0; i < 7; ++i) {
            gpu_set_gp0_source_addr(source == GP0_SOURCE_UNKNOWN ? source : source + 4 * i);
            gpu_write_gp0(words[i]);
        }
    }
    std::string last(const char* prefix) {
        const auto lines = calls_matching({prefix});
        return lines.empty() ? "" : lines.back();
    }
};

TEST_F(SetupPreciseTest, PreciseVerticesCarryTheOffset) {
    textured_triangle(PACKET);
    // (0 + 5).5, (0 + 1).25 and so on, in 16.16.
    EXPECT_EQ(last("set_precise_vertices"),
              "set_precise_vertices 1 360448 81920 1409024 81920 360448 1130496");
    g_correction = false;
    textured_triangle(PACKET);
    EXPECT_EQ(last("set_precise_vertices"), "set_precise_vertices 0 0 0 0 0 0 0");
    g_correction = true;
    textured_triangle(0x80020000);   // the tracker knows nothing there
    EXPECT_EQ(last("set_precise_vertices"), "set_precise_vertices 0 0 0 0 0 0 0");
}

TEST_F(SetupPreciseTest, PerspectiveWeightsFromDepths) {
    gpu_set_perspective_texturing(true);
    GpuPerspectiveCounters before, after;
    gpu_get_perspective_counters(&before);
    g_screen_z[0] = 100, g_screen_z[1] = 200, g_screen_z[2] = 400;
    textured_triangle(PACKET);
    EXPECT_EQ(last("set_perspective_w"), "set_perspective_w 1 1 0.5 0.25");
    EXPECT_EQ(g_seen_address[1], (PACKET + 12) & 0x1FFFFFFF) << "physical address of the word";
    g_screen_z[1] = 0;
    textured_triangle(PACKET);
    EXPECT_EQ(last("set_perspective_w"), "set_perspective_w 0 0 0 0") << "one zero depth: none";
    textured_triangle(GP0_SOURCE_UNKNOWN);
    EXPECT_EQ(last("set_perspective_w"), "set_perspective_w 0 0 0 0");
    gpu_set_perspective_texturing(false);
    g_screen_z[1] = 200;
    textured_triangle(PACKET);
    EXPECT_EQ(last("set_perspective_w"), "set_perspective_w 0 0 0 0");
    gpu_get_perspective_counters(&after);
    EXPECT_EQ(after.calls - before.calls, 4u);
    EXPECT_EQ(after.set - before.set, 1u);
    EXPECT_EQ(after.not_found - before.not_found, 1u);
    EXPECT_EQ(after.no_source - before.no_source, 1u);
    EXPECT_EQ(after.switched_off - before.switched_off, 1u);
}

// Flat triangles get precise vertices too, but no perspective weights.
TEST_F(SetupPreciseTest, FlatTrianglesHaveNoWeights) {
    const u32 words[4] = {0x200000FF, 0x00000000, 0x00000010, 0x00100000};
    for (u32 i = 0; i < 4; ++i) {
        gpu_set_gp0_source_addr(PACKET + 4 * i);
        gpu_write_gp0(words[i]);
    }
    const auto w = calls_matching({"set_perspective_w"});
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], "set_perspective_w 0 0 0 0");
    // Vertex words 1, 2, 3 of a flat triangle; the fake keys on the address.
    EXPECT_EQ(last("set_precise_vertices").substr(0, 22), "set_precise_vertices 1");
}

}  // namespace
