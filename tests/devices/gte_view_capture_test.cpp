// View-vertex capture: the key of a captured vertex, the records a screen
// cell keeps (one point projected twice, two points, an ambiguous third),
// their age limit, and the capture of RTPS with its site.
#include <gtest/gtest.h>

#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/dispatch/boot_point.h"
#include "devices/gte.h"
#include "devices/gte_enhance.h"
#include "devices/gte_regs.h"
#include "devices/pgxp_geometry.h"

namespace {

constexpr u32 word_of(s32 x, s32 y) { return (u32)(u16)x | (u32)(u16)y << 16; }

// A transformed vertex at screen (sx, sy) whose view-space position is
// (vx, vy, vz) (the sums hold view << 12).
GteProjection vertex(s32 sx, s32 sy, s16 mx, s16 my, s16 mz, i32 vx, i32 vy, i32 vz) {
    GteProjection p{};
    p.vx = mx, p.vy = my, p.vz = mz;
    p.sum[0] = (s64)vx << 12, p.sum[1] = (s64)vy << 12, p.sum[2] = (s64)vz << 12;
    p.h = 250;
    p.sx = sx, p.sy = sy;
    p.sxy = word_of(sx, sy);
    return p;
}

void* failing_allocation(size_t, size_t) { return nullptr; }

class ViewCapture : public ::testing::Test {
protected:
    GteViewVertex out[2];
    void SetUp() override {
        gte_set_view_vertex_capture(true);
        ASSERT_TRUE(gte_view_vertex_capture_enabled());
        clock_count_host_frame();   // every test starts in a frame of its own
    }
    void TearDown() override { gte_set_view_vertex_capture(false); }
    i32 lookup(s32 sx, s32 sy) {
        std::memset(out, 0, sizeof out);
        return gte_lookup_view_vertex(word_of(sx, sy), out);
    }
};

TEST_F(ViewCapture, KeyIsFnv1aOfTheSiteAndTheVertex) {
    EXPECT_EQ(gte_view_vertex_key(0x0002A3F0, 1, -1, 0), 0xF5CEBF0Du);
    EXPECT_NE(gte_view_vertex_key(0x0002A3F0, 1, -1, 0), gte_view_vertex_key(0x0002A3F4, 1, -1, 0));

    // RTPS keys its vertex by the return address register masked to 29 bits.
    CpuContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    const u32 ctrl[][2] = {{0, 0x1000}, {2, 0x1000}, {4, 0x1000}, {GTE_TRX, 20}, {GTE_TRY, -10u}, {GTE_TRZ, 400},
                           {GTE_OFX, 160u << 16}, {GTE_OFY, 120u << 16}, {GTE_H, 200}};
    for (const auto& w : ctrl) gte_write_control_register(&ctx, w[0], w[1]);
    gte_write_data_register(&ctx, GTE_VXY0, word_of(1, -1));
    gte_write_data_register(&ctx, GTE_VZ0, 0);
    ctx.gpr[31] = 0x8002A3F0;
    gte_command(&ctx, 0x0180001);
    ASSERT_EQ(gte_lookup_view_vertex(ctx.gte_data[GTE_SXY2], out), 1);
    EXPECT_EQ(out[0].key, 0xF5CEBF0Du);
    EXPECT_EQ(out[0].site, 0x0002A3F0u);
    EXPECT_TRUE(out[0].view_x == 21 && out[0].view_y == -11 && out[0].view_z == 400);
    EXPECT_EQ(out[0].h, 200u);
}

TEST_F(ViewCapture, OnePointProjectedTwiceKeepsTheSmallerKey) {
    const GteProjection a = vertex(10, 20, 1, 2, 3, 100, 200, 500);
    const GteProjection b = vertex(10, 20, 1, 2, 3, 102, 198, 502);   // within 2 on every axis
    const u32 key_lo = gte_view_vertex_key(0x1000, 1, 2, 3), key_hi = gte_view_vertex_key(0x2000, 1, 2, 3);
    const u32 site_lo = key_lo < key_hi ? 0x1000 : 0x2000, site_hi = key_lo < key_hi ? 0x2000 : 0x1000;
    gte_capture_view_vertex(&a, site_hi);
    gte_capture_view_vertex(&b, site_lo);
    ASSERT_EQ(lookup(10, 20), 1);
    EXPECT_EQ(out[0].site, site_lo) << "the smaller key replaced the first";
    EXPECT_EQ(out[0].view_x, 102);
    gte_capture_view_vertex(&a, site_hi);
    ASSERT_EQ(lookup(10, 20), 1);
    EXPECT_EQ(out[0].site, site_lo) << "a larger key does not";
}

TEST_F(ViewCapture, TwoPointsThenAmbiguous) {
    const GteProjection a = vertex(-5, 7, 1, 1, 1, 100, 100, 500);
    const GteProjection b = vertex(-5, 7, 9, 9, 9, 100, 100, 503);   // 3 away: another point
    const GteProjection c = vertex(-5, 7, 4, 4, 4, 300, 100, 500);
    gte_capture_view_vertex(&a, 0x100);
    gte_capture_view_vertex(&b, 0x100);
    ASSERT_EQ(lookup(-5, 7), 2);
    EXPECT_EQ(out[0].view_z, 500);
    EXPECT_EQ(out[1].view_z, 503);
    // The second point again, nearby: still two.
    const GteProjection b2 = vertex(-5, 7, 9, 9, 9, 101, 99, 504);
    gte_capture_view_vertex(&b2, 0x100);
    EXPECT_EQ(lookup(-5, 7), 2);
    // A third point: ambiguous for the rest of the frame.
    gte_capture_view_vertex(&c, 0x100);
    EXPECT_EQ(lookup(-5, 7), 0);
    gte_capture_view_vertex(&a, 0x100);
    EXPECT_EQ(lookup(-5, 7), 0);
    // The next frame starts the cell over.
    clock_count_host_frame();
    gte_capture_view_vertex(&c, 0x100);
    ASSERT_EQ(lookup(-5, 7), 1);
    EXPECT_EQ(out[0].view_x, 300);
}

TEST_F(ViewCapture, RecordsOlderThanFourFramesAreNotFound) {
    const GteProjection a = vertex(0, 0, 1, 1, 1, 1, 2, 3);
    gte_capture_view_vertex(&a, 0x100);
    for (int age = 0; age <= 4; ++age) {
        EXPECT_EQ(lookup(0, 0), 1) << age << " frames later";
        clock_count_host_frame();
    }
    EXPECT_EQ(lookup(0, 0), 0) << "5 frames later";
}

TEST_F(ViewCapture, OutsideTheScreenOffOrWithoutTables) {
    const GteProjection edge = vertex(1023, -1024, 1, 1, 1, 1, 2, 3);
    const GteProjection out_of_range = vertex(1024, 0, 1, 1, 1, 1, 2, 3);
    gte_capture_view_vertex(&edge, 0x100);
    gte_capture_view_vertex(&out_of_range, 0x100);
    EXPECT_EQ(lookup(1023, -1024), 1) << "the capture keeps the whole range";
    EXPECT_EQ(gte_lookup_view_vertex(word_of(1024, 0), out), 0);
    EXPECT_EQ(lookup(12, 12), 0) << "a cell never written";
    gte_set_view_vertex_capture(false);
    EXPECT_FALSE(gte_view_vertex_capture_enabled());
    EXPECT_EQ(lookup(1023, -1024), 0);
    gte_capture_view_vertex(&edge, 0x100);   // no tables: nothing happens
    gte_set_view_vertex_capture(true);
    EXPECT_EQ(lookup(1023, -1024), 0) << "fresh tables";

    pgxp_set_table_allocator(failing_allocation);
    gte_set_view_vertex_capture(true);
    EXPECT_FALSE(gte_view_vertex_capture_enabled());
    pgxp_set_table_allocator(nullptr);
}

}  // namespace
