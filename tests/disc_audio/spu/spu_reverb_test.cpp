// SPU reverb: work-area addressing and folding, reflections, the all-pass
// re-read, write enable off, and the half-rate contribution to the mix.
#include <algorithm>
#include <cstring>

#include "tests/disc_audio/spu_support.h"

namespace {

using namespace spu_test;

class SpuReverb : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { clock_fixture_reset(); }
    static void set(u32 index, u16 value) { wr(reverb_reg(index), value); }
};

TEST_F(SpuReverb, AddressesFoldIntoTheWorkArea) {
    struct Case {
        u16 base;
        u32 current;
        u16 offset;
        s32 delta;
        u32 want;
    };
    const Case cases[] = {
        {0xFFFF, 0x7FFF8, 0, 0, 0x7FFF8},
        {0xFFFF, 0x7FFF8, 1, 0, 0x7FFF8},        // 8 bytes fold to 0
        {0xFFFF, 0x7FFF8, 0, -2, 0x7FFFE},       // the sample before wraps to the top
        {0xFFFF, 0x7FFF8, 0xFFFF, 0, 0x7FFF8},
        {0xFFFF, 0x7FFFC, 3, -6, 0x7FFFE},       // 24 - 6 + 4 = 22 -> 6
        {0xFFFF, 0x7FFF8, 0, -0x7FFF8, 0x7FFF8},
        {0x8000, 0x7FFFE, 0x1000, -2, 0x47FFC},  // past the end folds to the start
        {0x8000, 0x40000, 0, -0x10, 0x7FFF0},    // before the start folds to the end
        {0x0000, 0x00010, 0xFFFF, 0, 0x00008},
    };
    for (const Case& c : cases) {
        g_spu.regs[REG_REVERB_BASE] = c.base;
        g_spu.reverb_address = c.current;
        EXPECT_EQ(spu_reverb_address(c.offset, c.delta), c.want)
            << "base " << c.base << " current " << c.current << " offset " << c.offset << " delta " << c.delta;
    }
}

TEST_F(SpuReverb, EightByteWorkAreaIsAllItTouches) {
    std::memset(g_spu_ram, 0x11, SPU_RAM_BYTES);
    wr(REVERB_BASE, 0xFFFF);
    EXPECT_EQ(g_spu.reverb_address, 0x7FFF8u);
    for (u32 i = REG_dAPF1; i <= REG_vRIN; ++i) set(i, (u16)(0x1234 + 0x3131 * i));
    const u32 expected_addresses[] = {0x7FFFA, 0x7FFFC, 0x7FFFE, 0x7FFF8, 0x7FFFA};
    for (u32 a : expected_addresses) {
        spu_reverb_step(0x4000, -0x4000, true);
        EXPECT_EQ(g_spu.reverb_address, a) << "advances by 2 and wraps to the start";
    }
    for (u32 i = 0; i < 0x7FFF8; ++i) ASSERT_EQ(g_spu_ram[i], 0x11) << std::hex << i;
}

TEST_F(SpuReverb, ReflectionArithmetic) {
    struct Case {
        const char* what;
        u16 vlin, viir, vwall;
        s32 input;
        s16 source, previous;
        s16 want;
    };
    const Case cases[] = {
        {"plain", 0x7FFF, 0x4000, 0x4000, 1000, 400, 100, 100 + (0x4000 * (999 + 200 - 100) >> 15)},
        {"large product saturates", 0x7FFF, 0x8000, 0x7FFF, 0x7FFF, 0x7FFF, -0x8000, -0x8000},
    };
    for (const Case& c : cases) {
        reset();
        wr(REVERB_BASE, 0x1000);   // work area from 0x8000
        set(REG_vLIN, c.vlin);
        set(REG_vIIR, c.viir);
        set(REG_vWALL, c.vwall);
        set(REG_mLSAME, 0x10);   // 0x8080, previous at 0x807E
        set(REG_dLSAME, 0x20);   // 0x8100
        spu_ram_put16(0x8100, (u16)c.source);
        spu_ram_put16(0x807E, (u16)c.previous);
        spu_reverb_step(c.input, 0, false);
        EXPECT_EQ(ram16(0x8080), 0) << c.what << ": writes off";
        g_spu.reverb_address = 0x8000;
        spu_reverb_step(c.input, 0, true);
        EXPECT_EQ(ram16(0x8080), c.want) << c.what;
    }
}

TEST_F(SpuReverb, AllPassRereadsAfterItsWrite) {
    struct Case {
        u16 dapf1;
        s16 want_stage2, want_out;
    };
    // The delayed sample D = X - dAPF1 holds 1000 and vAPF1 is 0.5: the stage
    // writes -500 at X, then re-reads D, which with dAPF1 = 0 is X itself.
    const Case cases[] = {{0, -250 - 500, -750}, {1, -250 + 1000, 749}};
    for (const Case& c : cases) {
        reset();
        wr(REVERB_BASE, 0x1000);   // work area from 0x8000
        set(REG_vAPF1, 0x4000);
        set(REG_dAPF1, c.dapf1);
        set(REG_mLAPF1, 0x100);   // X = 0x8800
        set(REG_mLAPF2, 0x200);   // Y = 0x9000; vAPF2 = 0, dAPF2 = 0
        wr(0x1F801D84, 0x7FFF);   // vLOUT
        spu_ram_put16(0x8800 - 8 * c.dapf1, 1000);
        spu_reverb_step(0, 0, true);
        EXPECT_EQ(ram16(0x8800), -500) << "dAPF1 " << c.dapf1;
        EXPECT_EQ(ram16(0x9000), c.want_stage2) << "dAPF1 " << c.dapf1;
        EXPECT_EQ(g_spu.reverb_out_l, c.want_out) << "dAPF1 " << c.dapf1;
    }
}

// With writes off the unit keeps sounding what the work area holds; the mix
// takes it at half rate, averaging old and new outputs.
TEST_F(SpuReverb, WriteOffPlaysTheWorkAreaAtHalfRate) {
    wr(REVERB_BASE, 0xFFF0);   // 128 bytes at the top
    set(REG_vCOMB1, 0x7FFF);
    set(REG_mLCOMB1, 3);
    set(REG_mRCOMB1, 5);
    wr(0x1F801D84, 0x7FFF);
    wr(0x1F801D86, 0x4000);
    wr(MAIN_VOL_L, 0x3FFF);
    wr(MAIN_VOL_R, 0x3FFF);
    wr(SPUCNT, ENABLE);
    run(4);
    for (s16 s : drain()) EXPECT_EQ(s, 0) << "a zeroed work area sounds nothing";
    for (u32 a = 0x7FF80; a < 0x80000; a += 2) spu_ram_put16(a, 1000);
    std::vector<u8> before(g_spu_ram, g_spu_ram + SPU_RAM_BYTES);
    run(4);
    const std::vector<s16> out = drain();
    // Reverb output left 999, right 500 once it runs; phase 0 first.
    const s32 want_l[] = {0, 499, 999, 999}, want_r[] = {0, 250, 500, 500};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[2 * i], (want_l[i] * 0x7FFE) >> 15) << i;
        EXPECT_EQ(out[2 * i + 1], (want_r[i] * 0x7FFE) >> 15) << i;
    }
    EXPECT_TRUE(std::equal(before.begin() + 0x1000, before.end(), g_spu_ram + 0x1000)) << "nothing written";
}

// Writes off and both output volumes 0: nothing to hear or write, but the
// buffer address still moves and reads still meet the IRQ address.
TEST_F(SpuReverb, SilentUnitStillMovesAndInterrupts) {
    wr(REVERB_BASE, 0xFFF0);
    for (u32 a = 0x7FF80; a < 0x80000; a += 2) spu_ram_put16(a, 1000);
    set(REG_vCOMB1, 0x7FFF);
    set(REG_mLCOMB1, 3);
    const std::vector<u8> before(g_spu_ram, g_spu_ram + SPU_RAM_BYTES);
    for (int i = 0; i < 3; ++i) spu_reverb_step(0x4000, 0x4000, false);
    EXPECT_EQ(g_spu.reverb_address, 0x7FF86u);
    EXPECT_EQ(g_spu.reverb_out_l, 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), g_spu_ram));
    wr(IRQ_ADDRESS, (0x7FF86 + 24) / 8);   // comb 1's next read
    wr(SPUCNT, IRQ_ON);
    EXPECT_FALSE(spu_irq_raised());
    spu_reverb_step(0, 0, false);
    EXPECT_TRUE(spu_irq_raised());
}

}  // namespace
