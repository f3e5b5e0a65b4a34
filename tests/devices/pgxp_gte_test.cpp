// Precision tracking of the GTE: register moves and the screen-XY FIFO,
// the precise positions the perspective transforms record (and their
// re-projection), precise MVMVA in CPU mode, the doubles commands drop,
// and native runs that suspend tracking.
#include <cmath>
#include <cstring>
#include <vector>

#include "devices/gte.h"
#include "devices/gte_divide.h"
#include "devices/gte_enhance.h"
#include "tests/devices/pgxp_rig.h"

using namespace pgxp_test;

namespace {

constexpr u32 V = 0x00E0FFF0;   // (-16, 224) projected at (-15.75, 224.5), depth 300
constexpr i32 XV = fx(-15.75), YV = fx(224.5);
constexpr u32 W = 0x0010000A;   // (10, 16) projected at (10.25, 16.5), depth 40
constexpr i32 XW = fx(10.25), YW = fx(16.5);
constexpr u16 XY = PGXP_X_VALID | PGXP_Y_VALID, XYZ = XY | PGXP_Z_VALID;
constexpr Want VERTEX_V{true, XV, YV, 300, XYZ, V}, VERTEX_W{true, XW, YW, 40, XYZ, W};

constexpr u32 RTPS = 0x0180001, RTPT = 0x0280030, NCLIP = 0x1400006;
constexpr u32 SF = 1u << 19;
constexpr u32 mvmva(u32 mx, u32 v, u32 cv) { return 0x12 | SF | mx << 17 | v << 15 | cv << 13; }

class PgxpGte : public ::testing::Test {
protected:
    Rig rig;
    void TearDown() override {
        pgxp_end_native_run();
        pgxp_set_precise_projection(false);
        pgxp_set_enabled(false);
    }
    void seed(bool cpu_mode = false) {
        rig.reset(cpu_mode);
        rig.ctx.gpr[T1] = 0x12345678;   // no shadow
        rig.vertex(T0, XV, YV, 300, V);
        rig.vertex(T4, XW, YW, 40, W);
    }
    // Identity rotation, no translation, screen centre (160.5, 120), H.
    void camera(u32 h) {
        CpuContext* c = &rig.ctx;
        const u32 ctrl[][2] = {{0, 0x1000}, {1, 0}, {2, 0x1000}, {3, 0}, {4, 0x1000}, {5, 0}, {6, 0}, {7, 0},
                               {GTE_OFX, (u32)fx(160.5)}, {GTE_OFY, (u32)fx(120)}, {GTE_H, h}};
        for (const auto& w : ctrl) gte_write_control_register(c, w[0], w[1]);
    }
    void vertex_in(u32 n, s16 x, s16 y, s16 z) {
        gte_write_data_register(&rig.ctx, 2 * n, (u32)(u16)x | (u32)(u16)y << 16);
        gte_write_data_register(&rig.ctx, 2 * n + 1, (u32)(u16)z);
    }
};

TEST_F(PgxpGte, RegisterMovesAndTheScreenFifo) {
    seed();
    rig.vertex(T5, fx(-15.5), fx(224.25), 200, V);   // the same word from another vertex
    rig.exec({mtc2(T4, GTE_SXY0), mtc2(T1, GTE_SXY1), mtc2(T0, GTE_SXY2)});
    expect_cell(pgxp_gte_data_cell(GTE_SXY0), VERTEX_W, "MTC2 to SXY0");
    expect_cell(pgxp_gte_data_cell(GTE_SXYP), VERTEX_V, "SXYP follows SXY2");

    rig.exec({mtc2(T5, GTE_SXYP)});
    expect_cell(pgxp_gte_data_cell(GTE_SXY0), reset_to(0x12345678), "MTC2 to SXYP: SXY0 = old SXY1");
    expect_cell(pgxp_gte_data_cell(GTE_SXY1), VERTEX_V, "SXY1 = old SXY2");
    const Want pushed{true, fx(-15.5), fx(224.25), 200, XYZ, V};
    expect_cell(pgxp_gte_data_cell(GTE_SXY2), pushed, "SXY2 takes the source register's position");
    expect_cell(pgxp_gte_data_cell(GTE_SXYP), pushed, "SXYP");

    // Out through memory and back into another register.
    rig.exec({swc2(GTE_SXY1, 0, A0), swc2(GTE_SXY0, 4, A0), lwc2(GTE_VXY1, 0, A0), mfc2(T2, GTE_SXYP)});
    expect_cell(pgxp_memory_cell(DATA), VERTEX_V, "SWC2 of SXY1");
    expect_cell(pgxp_memory_cell(DATA + 4), reset_to(0x12345678), "SWC2 of a register without a position");
    expect_cell(pgxp_gte_data_cell(GTE_VXY1), VERTEX_V, "LWC2");
    expect_cell(pgxp_register_cell(T2), pushed, "MFC2 of SXYP reads SXY2's cell");

    // A plain MTC2 to SXY2 and the GTE's own writes start from nothing.
    rig.exec({mtc2(T1, GTE_SXY2)});
    expect_cell(pgxp_gte_data_cell(GTE_SXYP), reset_to(0x12345678), "MTC2 of a plain word to SXY2");
    gte_write_data_register(&rig.ctx, GTE_SXYP, 0x00050006);
    expect_cell(pgxp_gte_data_cell(GTE_SXY0), VERTEX_V, "SXY1 pushed on");
    expect_cell(pgxp_gte_data_cell(GTE_SXY1), reset_to(0x12345678), "SXY2 pushed on");
    expect_cell(pgxp_gte_data_cell(GTE_SXY2), reset_to(0x00050006), "a pushed word");

    // Only the screen-XY registers carry their shadow with pgxp_store_sxy.
    rig.exec({mtc2(T0, GTE_IR1)});
    pgxp_store_sxy(DATA + 8, GTE_IR1);
    expect_cell(pgxp_memory_cell(DATA + 8), STALE, "pgxp_store_sxy of IR1");
    pgxp_store_sxy(DATA + 8, GTE_SXY0);
    expect_cell(pgxp_memory_cell(DATA + 8), VERTEX_V, "pgxp_store_sxy of SXY0");

    // CFC2 without CPU mode: the control shadow is not followed.
    rig.exec({ctc2(T0, GTE_OFX), cfc2(T3, GTE_OFX)});
    expect_cell(pgxp_register_cell(T3), reset_to(V), "CFC2 without CPU mode");
    seed(true);
    rig.exec({ctc2(T0, GTE_OFX), cfc2(T3, GTE_OFX)});
    expect_cell(pgxp_register_cell(T3), VERTEX_V, "CTC2 and CFC2 in CPU mode");
}

// RTPS and RTPT leave the 16.16 position of the division path in the
// SXY cells, with SZ3 as the depth.
TEST_F(PgxpGte, PerspectiveTransformsRecordPositions) {
    seed();
    camera(250);
    const s16 verts[3][3] = {{37, -23, 300}, {-120, 61, 450}, {5, 7, 1000}};
    for (u32 n = 0; n < 3; ++n) vertex_in(n, verts[n][0], verts[n][1], verts[n][2]);
    const auto expected = [&](u32 n) {
        u32 flag = 0;
        const s64 q = gte_divide(250, (u32)verts[n][2], &flag);
        const i32 x = (i32)(verts[n][0] * q + fx(160.5)), y = (i32)(verts[n][1] * q + fx(120));
        return Want{true, x, y, verts[n][2], XYZ, (u32)(u16)(x >> 16) | (u32)(y >> 16) << 16};
    };
    rig.exec({gte_op(RTPS)});
    expect_cell(pgxp_gte_data_cell(GTE_SXY2), expected(0), "RTPS");
    expect_cell(pgxp_gte_data_cell(GTE_SXYP), expected(0), "RTPS: SXYP");
    EXPECT_EQ(rig.ctx.gte_data[GTE_SXY2], expected(0).value);

    rig.exec({gte_op(RTPT)});
    for (u32 n = 0; n < 3; ++n) expect_cell(pgxp_gte_data_cell(GTE_SXY0 + n), expected(n), fmt::format("RTPT vertex {}", n));

    // With precise projection the position comes from the exact quotient.
    pgxp_set_precise_projection(true);
    rig.exec({gte_op(RTPS)});
    const double exact = 37.0 * 250.0 * 65536.0 / 300.0 + fx(160.5);
    const PgxpCell* c = pgxp_gte_data_cell(GTE_SXY2);
    EXPECT_EQ(c->x, (i32)std::floor(exact));
    EXPECT_EQ(c->y, (i32)std::floor(-23.0 * 250.0 * 65536.0 / 300.0 + fx(120)));
    EXPECT_NE(c->x, expected(0).x) << "the division path rounds differently";

    // The word moves on with its cell: to memory and back.
    rig.exec({swc2(GTE_SXY2, 0, A0), lw(T2, 0, A0)});
    EXPECT_EQ(pgxp_register_cell(T2)->x, c->x);
}

TEST_F(PgxpGte, ReprojectionTakenAndRefusedAtTheCheckBounds) {
    // h / depth = 100 / 100: the exact position of MAC1 sum s is 16 s + OFX.
    const auto projection = [](s64 sum0, s32 ofx, s32 sx) {
        GteProjection p{};
        p.sum[0] = sum0;
        p.sum[1] = 0;
        p.sum[2] = 100 * 4096;
        p.sf = 1;
        p.h = 100;
        p.sz3 = 100;
        p.squash_num = p.squash_den = 1;
        p.ofx = ofx;
        p.sx = sx;
        p.sxy = (u32)(u16)sx;
        return p;
    };
    struct Case {
        const char* what;
        GteProjection p;
        bool taken;
        i32 x;
    };
    std::vector<Case> cases = {
        {"+0x4FFFF from SX2", projection(61440, -1, 10), true, (10 << 16) + 0x4FFFF},
        {"+0x50000 from SX2", projection(61440, 0, 10), false, 0},
        {"-0x3FFFF from SX2", projection(24576, 1, 10), true, (10 << 16) - 0x3FFFF},
        {"-0x40000 from SX2", projection(24576, 0, 10), false, 0},
        {"at the saturation edge on the integer", projection(1023 * 4096, 0x8000, 1023), true, (1023 << 16) + 0x8000},
        {"at the saturation edge a pixel off", projection(1023 * 4096, 0x10000, 1023), false, 0},
        {"below the other edge", projection(-1025 * 4096, 0, -1024), false, 0},
    };
    Case no_sf{"sf = 0", projection(61440, 0, 15), false, 0};
    no_sf.p.sf = 0;
    Case far{"h >= 2 x SZ3", projection(61440, 0, 15), false, 0};
    far.p.h = 200;
    Case near{"depth sum below 4096", projection(61440, 0, 15), false, 0};
    near.p.sum[2] = 4095;
    Case sat{"IR1 saturated", projection(61440, 0, 15), false, 0};
    sat.p.ir1_saturated = true;
    Case squash{"a 3:4 squash", projection(61440, 0, 11), true, 737280};
    squash.p.squash_num = 3;
    squash.p.squash_den = 4;
    cases.insert(cases.end(), {no_sf, far, near, sat, squash});
    for (const Case& c : cases) {
        i32 x = -7, y = -7;
        EXPECT_EQ(pgxp_reproject_vertex(&c.p, &x, &y), c.taken) << c.what;
        if (c.taken) {
            EXPECT_EQ(x, c.x) << c.what;
            EXPECT_EQ(y, 0) << c.what;
        } else {
            EXPECT_EQ(x, -7) << c.what << ": refused results are not written";
        }
    }
}

TEST_F(PgxpGte, PreciseMvmvaInCpuMode) {
    seed(true);
    camera(250);
    rig.ctx.gpr[T2] = 300;
    rig.exec({mtc2(T0, GTE_VXY0), mtc2(T2, GTE_VZ0), gte_op(mvmva(0, 0, 3))});
    const double want[3] = {-15.75, 224.5, 300.0};
    const u32 ints[3] = {(u32)-16, 224, 300};
    for (u32 r = 0; r < 3; ++r) {
        const PgxpDouble* mac = pgxp_gte_data_double(GTE_MAC1 + r);
        const PgxpDouble* ir = pgxp_gte_data_double(GTE_IR1 + r);
        EXPECT_TRUE(mac->generation == pgxp_generation() && mac->v == want[r] && mac->value == ints[r]) << "MAC" << r + 1;
        EXPECT_TRUE(ir->generation == pgxp_generation() && ir->v == want[r] && ir->value == ints[r]) << "IR" << r + 1;
        expect_cell(pgxp_gte_data_cell(GTE_MAC1 + r), reset_to(ints[r]), fmt::format("MAC{} cell", r + 1));
    }
    // The double travels on into a register, and back into IR1 for the next product.
    rig.exec({mfc2(T3, GTE_IR1), mtc2(T3, GTE_IR2)});
    EXPECT_EQ(pgxp_register_double(T3)->v, -15.75);
    EXPECT_EQ(pgxp_gte_data_double(GTE_IR2)->v, -15.75);
    EXPECT_EQ(pgxp_gte_data_double(GTE_IR2)->generation, pgxp_generation());

    // NCLIP keeps them (MAC0 aside); any other command drops them.
    rig.exec({gte_op(mvmva(0, 0, 3)), gte_op(NCLIP)});
    EXPECT_EQ(pgxp_gte_data_double(GTE_IR1)->generation, pgxp_generation());
    rig.exec({gte_op(RTPS)});
    for (u32 r : {GTE_IR1, GTE_IR3, GTE_MAC2, GTE_MAC0}) EXPECT_EQ(pgxp_gte_data_double(r)->generation, 0u) << r;

    // No recomputation with the far-colour translation, or without CPU mode.
    rig.exec({gte_op(mvmva(0, 0, 2))});
    EXPECT_EQ(pgxp_gte_data_double(GTE_MAC1)->generation, 0u);
    seed(false);
    camera(250);
    rig.exec({mtc2(T0, GTE_VXY0), gte_op(mvmva(0, 0, 3))});
    EXPECT_EQ(pgxp_gte_data_double(GTE_MAC1)->generation, 0u);
    expect_cell(pgxp_gte_data_cell(GTE_IR1), reset_to((u32)-16), "IR1 cell");
}

// A native module's run suspends tracking; a generation asked for meanwhile
// starts when the run ends.
TEST_F(PgxpGte, NativeRunBracketingWithADeferredBump) {
    seed();
    camera(250);
    vertex_in(0, 37, -23, 300);
    rig.exec({swc2(GTE_SXY2, 0, A0)});
    const PgxpCell sxy2 = *pgxp_gte_data_cell(GTE_SXY2);
    const PgxpCell word = *pgxp_memory_cell(DATA);
    const u32 generation = pgxp_generation();

    ASSERT_TRUE(pgxp_begin_native_run());
    EXPECT_FALSE(pgxp_begin_native_run()) << "one run at a time";
    EXPECT_TRUE(pgxp_in_native_run());
    EXPECT_FALSE(pgxp_is_active());
    rig.exec({sw(T0, 0, A0), gte_op(RTPS), mtc2(T0, GTE_SXYP)});
    gte_write_data_register(&rig.ctx, GTE_SXY2, 0x00010001);
    pgxp_new_generation();   // as after a state load
    EXPECT_EQ(pgxp_generation(), generation);
    EXPECT_EQ(std::memcmp(pgxp_gte_data_cell(GTE_SXY2), &sxy2, sizeof sxy2), 0);
    EXPECT_EQ(std::memcmp(pgxp_memory_cell(DATA), &word, sizeof word), 0);

    pgxp_end_native_run();
    EXPECT_FALSE(pgxp_in_native_run());
    EXPECT_TRUE(pgxp_is_active());
    EXPECT_EQ(pgxp_generation(), generation + 1) << "the deferred bump";
    pgxp_end_native_run();
    EXPECT_EQ(pgxp_generation(), generation + 1) << "a second end does nothing";

    // Without a bump asked for, the generation stays.
    ASSERT_TRUE(pgxp_begin_native_run());
    pgxp_end_native_run();
    EXPECT_EQ(pgxp_generation(), generation + 1);

    // Switching tracking off inside a run keeps it off afterwards.
    ASSERT_TRUE(pgxp_begin_native_run());
    pgxp_set_enabled(false);
    pgxp_end_native_run();
    EXPECT_FALSE(pgxp_is_active());
    EXPECT_EQ(pgxp_generation(), generation + 2);
}

}  // namespace
