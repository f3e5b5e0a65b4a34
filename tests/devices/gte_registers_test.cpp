// Register moves of the GTE: the special forms of single writes and reads,
// register numbers out of range, and the normalisation after a state load.
#include <cstring>

#include <gtest/gtest.h>

#include "core/abi/cpu_context.h"
#include "devices/gte.h"

namespace {

struct Ctx {
    CpuContext c;
    Ctx() { std::memset(&c, 0, sizeof c); }
};

TEST(GteRegisters, SpecialWriteAndReadForms) {
    // One write (data reg, or control reg + 32), then one read of a register.
    struct Case { const char* what; u32 reg, value, read_reg, want; };
    const Case cases[] = {
        {"VZ sign-extends", 1, 0x12348000, 1, 0xFFFF8000},
        {"OTZ zero-extends", 7, 0xFFFF8001, 7, 0x8001},
        {"IR0 sign-extends", 8, 0x0000F000, 8, 0xFFFFF000},
        {"SZ zero-extends", 19, 0x8000FFFF, 19, 0xFFFF},
        {"IRGB 0x7FFF spreads to IR1", 28, 0xFFFF, 9, 0xF80},
        {"IRGB 0x7FFF spreads to IR3", 28, 0xFFFF, 11, 0xF80},
        {"IRGB then ORGB", 28, 0xFFFF, 29, 0x7FFF},
        {"IRGB reads back masked", 28, 0x1234ABCD, 28, 0x2BCD},
        {"IR1 0xF80 packs as 31", 9, 0xF80, 29, 31},
        {"IR1 0xF7F packs as 30", 9, 0xF7F, 29, 30},
        {"IR2 negative packs as 0", 10, 0xFFFF8000, 29, 0},
        {"IR3 packs into bits 10-14", 11, 0x100, 28, 2u << 10},
        {"ORGB write is ignored", 29, 0x7FFF, 29, 0},
        {"LZCS 0 gives 32", 30, 0, 31, 32},
        {"LZCS all ones gives 32", 30, 0xFFFFFFFF, 31, 32},
        {"LZCS 1 gives 31", 30, 1, 31, 31},
        {"LZCS 0x80000000 gives 1", 30, 0x80000000, 31, 1},
        {"LZCS negative counts ones", 30, 0xFF000000, 31, 8},
        {"LZCR write is ignored", 31, 5, 31, 32},
        {"SXY2 write mirrors into SXYP", 14, 0x00120034, 15, 0x00120034},
        {"RT33 sign-extends", 32 + 4, 0x00018000, 32 + 4, 0xFFFF8000},
        {"H reads back sign-extended", 32 + 26, 0x8000, 32 + 26, 0xFFFF8000},
        {"DQB is a plain word", 32 + 28, 0x12345678, 32 + 28, 0x12345678},
        {"ZSF4 sign-extends", 32 + 30, 0x0000FFFF, 32 + 30, 0xFFFFFFFF},
        // Bit 12 (IR0) is writable and outside the summary; bits 0-11 are not.
        {"FLAG drops bits 0-11", 32 + 31, 0x00001FFF, 32 + 31, 0x00001000},
        {"FLAG error bit adds the summary", 32 + 31, 0x00002000, 32 + 31, 0x80002000},
        {"FLAG IR3 bit alone has no summary", 32 + 31, 0x00400000, 32 + 31, 0x00400000},
        {"FLAG summary is not writable", 32 + 31, 0x80000000, 32 + 31, 0},
        {"FLAG SX2/SY2 bits add the summary", 32 + 31, 0x000077A8, 32 + 31, 0x80007000},
    };
    for (const Case& k : cases) {
        Ctx x;
        if (k.reg < 32) gte_write_data_register(&x.c, k.reg, k.value);
        else gte_write_control_register(&x.c, k.reg - 32, k.value);
        u32 got = k.read_reg < 32 ? gte_read_data_register(&x.c, k.read_reg)
                                  : gte_read_control_register(&x.c, k.read_reg - 32);
        EXPECT_EQ(got, k.want) << k.what;
        // The stored word is the read form, so plain context reads agree.
        u32 stored = k.read_reg < 32 ? x.c.gte_data[k.read_reg] : x.c.gte_ctrl[k.read_reg - 32];
        EXPECT_EQ(stored, k.want) << k.what << " (stored word)";
    }
}

TEST(GteRegisters, SxypWritePushesTheScreenFifo) {
    Ctx x;
    gte_write_data_register(&x.c, 12, 0x11);
    gte_write_data_register(&x.c, 13, 0x22);
    gte_write_data_register(&x.c, 14, 0x33);
    gte_write_data_register(&x.c, 15, 0x44);
    EXPECT_EQ(gte_read_data_register(&x.c, 12), 0x22u);
    EXPECT_EQ(gte_read_data_register(&x.c, 13), 0x33u);
    EXPECT_EQ(gte_read_data_register(&x.c, 14), 0x44u);
    EXPECT_EQ(gte_read_data_register(&x.c, 15), 0x44u);
}

TEST(GteRegisters, OutOfRangeNumbersReadZeroAndDropWrites) {
    Ctx x;
    for (u32 r = 0; r < 32; ++r) {
        gte_write_data_register(&x.c, r, 0x1234);
        gte_write_control_register(&x.c, r, 0x1234);
    }
    CpuContext before = x.c;
    gte_write_data_register(&x.c, 32, 0xDEADBEEF);
    gte_write_data_register(&x.c, 0x100, 0xDEADBEEF);   // not folded onto register 0
    gte_write_control_register(&x.c, 32, 0xDEADBEEF);
    gte_write_control_register(&x.c, 0xFFFFFFFF, 0xDEADBEEF);
    EXPECT_EQ(std::memcmp(&before, &x.c, sizeof before), 0);
    EXPECT_EQ(gte_read_data_register(&x.c, 32), 0u);
    EXPECT_EQ(gte_read_data_register(&x.c, 255), 0u);
    EXPECT_EQ(gte_read_data_register(&x.c, 0x100), 0x1234u) << "read numbers are taken as their low 8 bits";
    EXPECT_EQ(gte_read_control_register(&x.c, 32), 0u);
    EXPECT_EQ(gte_read_control_register(&x.c, 0x100), 0u);
}

TEST(GteRegisters, StateLoadRestoresTheStoredForms) {
    Ctx x;
    u32* d = x.c.gte_data;
    u32* c = x.c.gte_ctrl;
    // Words as a restored context might hold them, none in canonical form.
    d[3] = 0x00018000;          // VZ1
    d[7] = 0xFFFF1234;          // OTZ
    d[9] = 0x12340F80;          // IR1
    d[10] = 0x00000100;         // IR2
    d[11] = 0xFFFF0000;         // IR3
    d[14] = 0x00050006;         // SXY2
    d[15] = 0x12345678;         // SXYP
    d[18] = 0xFFFFFFFF;         // SZ2
    d[28] = d[29] = 0x7FFF;     // IRGB, ORGB
    d[30] = 0x00FF0000;         // LZCS
    d[31] = 0;                  // LZCR
    c[26] = 0x00028000;         // H
    c[31] = 0x00002FFF;         // FLAG
    gte_resync_after_state_load(&x.c);
    EXPECT_EQ(d[3], 0xFFFF8000u);
    EXPECT_EQ(d[7], 0x1234u);
    EXPECT_EQ(d[9], 0xF80u);
    EXPECT_EQ(d[11], 0u);
    EXPECT_EQ(d[15], 0x00050006u);
    EXPECT_EQ(d[18], 0xFFFFu);
    EXPECT_EQ(d[28], 31u | 2u << 5);
    EXPECT_EQ(d[29], d[28]);
    EXPECT_EQ(d[31], 8u);
    EXPECT_EQ(c[26], 0xFFFF8000u);
    EXPECT_EQ(c[31], 0x80002000u);
}

}  // namespace

// A context at power-on is already in the stored form a state written and
// loaded again has: LZCR counts 32 for LZCS 0, so a snapshot taken before
// the guest ever writes LZCS restores the same register file.
TEST(GteRegisters, PowerOnIsInTheStoredForm) {
    Ctx x;
    for (u32& w : x.c.gte_data) w = 0xDEADBEEF;
    for (u32& w : x.c.gte_ctrl) w = 0xDEADBEEF;
    gte_reset(&x.c);
    EXPECT_EQ(x.c.gte_data[31], 32u);
    EXPECT_EQ(gte_read_data_register(&x.c, 31), 32u);
    Ctx reloaded = x;
    gte_resync_after_state_load(&reloaded.c);
    for (u32 r = 0; r < 32; ++r) {
        EXPECT_EQ(reloaded.c.gte_data[r], x.c.gte_data[r]) << "data " << r;
        EXPECT_EQ(reloaded.c.gte_ctrl[r], x.c.gte_ctrl[r]) << "control " << r;
        EXPECT_EQ(gte_read_data_register(&x.c, r), x.c.gte_data[r]) << "a plain read of data " << r;
    }
}
