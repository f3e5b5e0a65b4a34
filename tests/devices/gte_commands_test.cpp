// GTE commands beyond the recorded cases: the division, the rules where this
// engine departs from the console or the recordings cannot decide, and the
// fatal halt of unimplemented command codes.
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "core/time/clock.h"
#include "core/abi/cpu_context.h"
#include "devices/gte.h"
#include "devices/gte_divide.h"

namespace {

constexpr u32 RTPS = 0x01, MVMVA = 0x12, GPL = 0x3E;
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
