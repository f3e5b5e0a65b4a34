// GTE commands beyond the recorded cases: the division, the rules where this
// engine departs from the console or the recordings cannot decide, and the
// fatal halt of unimplemented command codes.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "core/time/clock.h"
#include "core/abi/cpu_context.h"
#include "devices/gte.h"
#include "devices/gte_divide.h"

namespace {

constexpr u32 RTPS = 0x01, INTPL = 0x11, MVMVA = 0x12, NCDS = 0x13, GPL = 0x3E;
constexpr u32 SF = 1u << 19;
constexpr u32 FLAG_MAC_OVERFLOW = 0x7E000000u;   // bits 30-25

struct Ctx {
    CpuContext c;
    Ctx() { std::memset(&c, 0, sizeof c); }
    void data(u32 r, u32 v) { gte_write_data_register(&c, r, v); }
    void ctrl(u32 r, u32 v) { gte_write_control_register(&c, r, v); }
    u32 data(u32 r) { return gte_read_data_register(&c, r); }
    u32 ctrl(u32 r) { return gte_read_control_register(&c, r); }
};

TEST(GteDivide, ReciprocalTableIsThePublishedOne) {
    const u8 spots[][2] = {{0x00, 0xFF}, {0x01, 0xFD}, {0x08, 0xEF}, {0x40, 0x99}, {0x75, 0x5E}, {0x76, 0x5D},
                           {0x77, 0x5D}, {0x80, 0x54}, {0xC0, 0x24}, {0xFD, 0x01}, {0xFE, 0x00}, {0xFF, 0x00}};
    for (const auto& s : spots) EXPECT_EQ(gte_unr_table[s[0]], s[1]) << "entry " << int(s[0]);
    EXPECT_EQ(gte_unr_table[256], 0);
}

TEST(GteDivide, QuotientsAndOverflow) {
    struct Case { u32 h, sz3, want_q; bool want_flag; };
    const Case cases[] = {
        {0x1000, 0x1000, 0x10000, false},
        {0x100, 0x200, 0x8000, false},
        {1, 1, 0x10000, false},
        {0xFE3F, 0x7F20, 0x1FFFF, false},   // unclamped 0x20000, clamped without the flag
        {0xF015, 0x780B, 0x1FFFF, false},
        {0xFFC0, 0xFFFF, 0xFFC0, false},    // the top table entry; the exact quotient rounds to 0xFFC1
        {0x200, 0x100, 0x1FFFF, true},      // h = 2 x SZ3
        {0x1234, 0, 0x1FFFF, true},
        {0, 0, 0x1FFFF, true},
    };
    for (const Case& k : cases) {
        u32 flag = 0;
        EXPECT_EQ(gte_divide(k.h, k.sz3, &flag), k.want_q) << std::hex << k.h << " / " << k.sz3;
        EXPECT_EQ(flag != 0, k.want_flag) << std::hex << k.h << " / " << k.sz3;
    }
}

// Identity rotation, no translation: SZ3 = VZ, SX2/SY2 = VX/VY x H / VZ.
void identity_projection(Ctx& x) {
    x.ctrl(0, 0x1000);   // RT11
    x.ctrl(2, 0x1000);   // RT22
    x.ctrl(4, 0x1000);   // RT33
}

TEST(GteCommands, RtpsTakesHAsUnsigned) {
    Ctx x;
    identity_projection(x);
    x.ctrl(26, 0x8000);   // H = 32768, read back as 0xFFFF8000
    ASSERT_EQ(x.ctrl(26), 0xFFFF8000u);
    x.data(0, 0x00000040);   // VX = 64, VY = 0
    x.data(1, 0x6000);       // VZ = 24576
    gte_command(&x.c, RTPS | SF);
    EXPECT_EQ(x.data(19), 0x6000u);
    EXPECT_EQ(x.ctrl(31) & (1u << 17), 0u) << "32768 < 2 x 24576 does not overflow";
    EXPECT_EQ(x.data(14) & 0xFFFF, 85u) << "64 x 32768 / 24576";
}

TEST(GteCommands, RtpsWithZeroDepthSaturatesTheQuotient) {
    Ctx x;
    identity_projection(x);
    x.ctrl(26, 1);
    x.data(0, 0x00010001);   // (1, 1, 0): SZ3 = 0
    x.ctrl(27, 0x0100);      // DQA
    gte_command(&x.c, RTPS | SF);
    EXPECT_EQ(x.data(19), 0u);
    EXPECT_NE(x.ctrl(31) & (1u << 17), 0u);
    EXPECT_NE(x.ctrl(31) & (1u << 31), 0u);
    EXPECT_EQ(x.data(24), 0x1FFFFu * 0x100) << "the depth cue uses q = 0x1FFFF";
    EXPECT_EQ(x.data(14), 0x00010001u) << "1 x 0x1FFFF >> 16";
}

TEST(GteCommands, MvmvaWithFarColourIgnoresTheFirstColumn) {
    Ctx base;
    base.ctrl(0, 0x0001'0000);   // RT11 = 0, RT12 = 1
    base.ctrl(1, 0x0000'0002);   // RT13 = 2
    base.data(0, 0x0003'0005);   // VX = 5, VY = 3
    base.data(1, 7);             // VZ = 7
    const u32 cmd = MVMVA | 2u << 13;   // mx = RT, v = V0, cv = FC
    Ctx a = base, b = base;
    gte_command(&a.c, cmd);
    b.ctrl(0, 0x0001'7000);      // RT11 = 0x7000 now
    b.ctrl(21, 0x1000);          // and a far colour
    gte_command(&b.c, cmd);
    EXPECT_EQ(a.data(25), 1u * 3 + 2u * 7);
    EXPECT_EQ(b.data(25), a.data(25));
}

TEST(GteCommands, GplNeverFlagsMacOverflow) {
    // With sf the old MAC1 << 12 plus the product goes past 44 bits; this
    // engine forms GPL (like OP, SQR, GPF) in 64 bits without those flags.
    Ctx x;
    x.data(25, 0x7FFFFFFF);
    x.data(8, 0x7FFF);
    x.data(9, 0x7FFF);
    gte_command(&x.c, GPL | SF);
    EXPECT_EQ(x.ctrl(31) & FLAG_MAC_OVERFLOW, 0u);
    EXPECT_NE(x.ctrl(31) & (1u << 24), 0u) << "IR1 still saturates";
}

// MAC1-3 right at the 44-bit limits, through each way a sum is formed: a
// matrix row with a translation (MVMVA, RTPS), the background colour of
// the lighting chain (NCDS) and the far colour of the depth cue (INTPL).
// No sf, so MACn is the low 32 bits of the 44-bit sum, wrapped on overflow.
// The largest translations decide between the checked form and the one
// that skips the checks: 0x7FF3FFFF x 4096 plus three products of -0x8000
// squared just stays below 2^43, 0x7FF40000 x 4096 reaches it.
TEST(GteCommands, MacAccumulatorsFlagAtTheFortyFourBitLimits) {
    enum Way { ROW, FULL_ROWS, TINT, FAR };
    struct Case {
        const char* what;
        Way way;
        u32 cmd;
        s32 t;        // translation of the tested row
        s32 m;        // ROW: element (row, 1) x VX = 1; TINT: colour element (row, 1) x IR1 = 4096; FAR: IRn
        int edge;     // +1: 2^43 and above flagged, -1: below -2^43 flagged, 0: none
        u32 mac;      // the tested MACn
    };
    const Case cases[] = {
        {"MVMVA 2^43 - 1", ROW, MVMVA, 0x7FFFFFFF, 4095, 0, 0xFFFFFFFFu},
        {"MVMVA 2^43", ROW, MVMVA, 0x7FFFFFFF, 4096, +1, 0},
        {"MVMVA -2^43", ROW, MVMVA, INT32_MIN, 0, 0, 0},
        {"MVMVA -2^43 - 1", ROW, MVMVA, INT32_MIN, -1, -1, 0xFFFFFFFFu},
        {"RTPS 2^43 - 1", ROW, RTPS, 0x7FFFFFFF, 4095, 0, 0xFFFFFFFFu},
        {"RTPS 2^43", ROW, RTPS, 0x7FFFFFFF, 4096, +1, 0},
        {"RTPS -2^43 - 1", ROW, RTPS, INT32_MIN, -1, -1, 0xFFFFFFFFu},
        {"MVMVA largest exact translation", FULL_ROWS, MVMVA, 0x7FF3FFFF, 0, 0, 0xFFFFF000u},
        {"MVMVA first checked translation", FULL_ROWS, MVMVA, 0x7FF40000, 0, +1, 0},
        {"RTPS largest exact translation", FULL_ROWS, RTPS, 0x7FF3FFFF, 0, 0, 0xFFFFF000u},
        {"RTPS first checked translation", FULL_ROWS, RTPS, 0x7FF40000, 0, +1, 0},
        {"NCDS background 2^43 - 4096", TINT, NCDS, 0x7FFFFFFF, 0, 0, 0},
        {"NCDS background 2^43", TINT, NCDS, 0x7FFFFFFF, 1, +1, 0},
        {"NCDS background -2^43 - 4096", TINT, NCDS, INT32_MIN, -1, -1, 0},
        {"INTPL far colour 2^43 - 4096", FAR, INTPL, 0x7FFFFFFF, 0, 0, 0},
        {"INTPL far colour 2^43", FAR, INTPL, 0x7FFFFFFF, -1, +1, 0},
        {"INTPL far colour -2^43", FAR, INTPL, INT32_MIN, 0, 0, 0},
        {"INTPL far colour -2^43 - 4096", FAR, INTPL, INT32_MIN, 1, -1, 0},
    };
    // Where element (row, 1) of a matrix at control register base sits.
    auto set_first_column = [](Ctx& x, u32 base, u32 row, s32 v) {
        const u32 half = (u32)v & 0xFFFF;
        if (row == 0) x.ctrl(base, half);            // element 11: low half of the first word
        if (row == 1) x.ctrl(base + 1, half << 16);  // element 21: high half of the second
        if (row == 2) x.ctrl(base + 3, half);        // element 31: low half of the fourth
    };
    for (const Case& k : cases) {
        for (u32 row = 0; row < 3; ++row) {
            Ctx x;
            x.ctrl(26, 1);   // H: RTPS divides by something
            u32 rows = 1u << row;
            switch (k.way) {
            case ROW:
                x.ctrl(5 + row, (u32)k.t);                     // TRX..TRZ
                set_first_column(x, 0, row, k.m);
                x.data(0, 1);                                  // V0 = (1, 0, 0)
                break;
            case FULL_ROWS:
                // Every element -0x8000 and V0 = (-0x8000, -0x8000, -0x8000):
                // each row adds three products of 2^30.
                for (u32 r = 0; r < 5; ++r) x.ctrl(r, 0x80008000u);
                for (u32 r = 0; r < 3; ++r) x.ctrl(5 + r, (u32)k.t);
                x.data(0, 0x80008000u);
                x.data(1, 0x8000);
                rows = 7;
                break;
            case TINT:
                x.ctrl(8, 0x1000);                             // L11: IR1 = VX x 4096 = 4096
                x.data(0, 1);
                x.ctrl(13 + row, (u32)k.t);                    // RBK..BBK
                set_first_column(x, 16, row, k.m);            // light colour (row, 1)
                break;
            case FAR:
                x.ctrl(21 + row, (u32)k.t);                    // RFC..BFC; IR << 12 is subtracted
                x.data(9 + row, (u32)k.m);
                break;
            }
            gte_command(&x.c, k.cmd);   // no sf, lm or other option bits
            u32 want = 0;
            for (u32 r = 0; r < 3; ++r)
                if (rows >> r & 1) want |= k.edge > 0 ? 1u << (30 - r) : k.edge < 0 ? 1u << (27 - r) : 0u;
            EXPECT_EQ(x.ctrl(31) & FLAG_MAC_OVERFLOW, want) << k.what << ", row " << row;
            if (k.way == ROW || k.way == FULL_ROWS) EXPECT_EQ(x.data(25 + row), k.mac) << k.what << ", row " << row;
        }
    }
}

// The cost of each command becomes the ready stamp; the next command first
// waits for the previous one to finish.
TEST(GteCommands, CostSetsTheReadyStampAndTheNextCommandWaits) {
    struct Case { u32 function, cost; };
    const Case cases[] = {{0x01, 14}, {0x06, 7}, {0x0C, 5}, {0x10, 7}, {0x11, 7}, {0x12, 7}, {0x13, 18},
                          {0x14, 12}, {0x16, 43}, {0x1B, 16}, {0x1C, 10}, {0x1E, 13}, {0x20, 29}, {0x28, 4},
                          {0x29, 7}, {0x2A, 16}, {0x2D, 4}, {0x2E, 4}, {0x30, 22}, {0x3D, 4}, {0x3E, 4},
                          {0x3F, 38}};
    clock_reset();
    for (const Case& k : cases) {
        Ctx x;
        u64 start = cycle_counter;
        u64 ready = gte_command(&x.c, k.function | SF, 0);
        EXPECT_EQ(ready, start + k.cost) << "command 0x" << std::hex << k.function;
        EXPECT_EQ(x.c.gte_ready_cycle, ready);
        EXPECT_EQ(cycle_counter, start) << "no stall for the first command";
        // Issued at once, the next command stalls until the first is done.
        u64 second = gte_command(&x.c, 0x2E, 0);
        EXPECT_EQ(cycle_counter, ready);
        EXPECT_EQ(second, ready + 4);
        cycle_counter += 100;   // let it finish before the next case
    }
    clock_reset();
}

TEST(GteCommandsDeathTest, UnimplementedCodesHaltWithTheirNumber) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (u32 function : {0x00u, 0x1Au, 0x3Cu}) {
        Ctx x;
        char want[64];
        std::snprintf(want, sizeof want, "GTE unimplemented command 0x%02X", function);
        EXPECT_EXIT(gte_command(&x.c, function | 0x0180000), testing::ExitedWithCode(1), want);
    }
}

}  // namespace
