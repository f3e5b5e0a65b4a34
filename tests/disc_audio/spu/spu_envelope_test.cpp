// SPU envelopes and sweep volumes: the rate rule, the ADSR phases and the
// sweep modes as the guest reads them back.
#include "tests/disc_audio/spu_support.h"

namespace {

using namespace spu_test;

class SpuEnvelopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        upload(0x1000, constant_block(0x0C, BLOCK_LOOP_START | BLOCK_END | BLOCK_REPEAT, 1));
        wr(SPUCNT, ENABLE);
    }
    void TearDown() override { clock_fixture_reset(); }
    // Keys voice 0 on with the envelope words and records its level per sample.
    static std::vector<s32> levels(u16 adsr1, u16 adsr2, int samples) {
        voice_setup(0, 0x3FFF, 0x3FFF, 0x1000, 0x1000, adsr1, adsr2);
        wr(KEY_ON, 1);
        std::vector<s32> out;
        for (int i = 0; i < samples; ++i) {
            run(1);
            out.push_back(g_spu.voice[0].level);
        }
        return out;
    }
};

TEST(SpuRate, IncrementAndDeltaTable) {
    struct Case {
        u32 rate;
        bool decreasing, exponential;
        s32 level;
        u32 increment;
        s32 delta;
    };
    const Case cases[] = {
        {0, false, false, 0, 0x8000, 7 << 11},
        {0, true, false, 0, 0x8000, -8 << 11},
        {3, true, false, 0, 0x8000, -5 << 11},
        {43, false, false, 0, 0x8000, 4 << 1},
        {44, false, false, 0, 0x8000, 7},
        {48, false, false, 0, 0x4000, 7},
        {51, false, false, 0, 0x4000, 4},
        {80, false, false, 0, 0x40, 7},
        {124, false, false, 0, 1, 7},     // 0x8000 >> 20 is 0: counts as 1
        {126, true, false, 0, 1, -6},
        {127, false, false, 0, 0, 4},     // the one rate that never moves
        {32, true, true, 0x4000, 0x8000, -32},   // exponential decrease scales by the level
        {32, true, true, 0, 0x8000, 0},
        {60, true, true, 1, 0x800, -1},
        {36, false, true, 0x5FFF, 0x8000, 28},   // below 0x6000: as linear
        {36, false, true, 0x6000, 0x8000, 7},    // rate < 40: delta / 4
        {40, false, true, 0x6000, 0x4000, 7},    // 40..43: delta / 2, increment 0x4000
        {44, false, true, 0x6000, 0x2000, 7},    // 44 and above: increment / 4
        {80, false, true, 0x7000, 0x10, 7},
        {120, false, true, 0x7000, 1, 7},        // increment / 4 gives 0: counts as 1
        {127, false, true, 0x7000, 0, 4},
    };
    for (const Case& c : cases) {
        const SpuRateStep st = spu_rate_step(c.rate, c.decreasing, c.exponential, c.level);
        EXPECT_EQ(st.increment, c.increment) << "rate " << c.rate << " level " << c.level;
        EXPECT_EQ(st.delta, c.delta) << "rate " << c.rate << " level " << c.level;
    }
}

TEST_F(SpuEnvelopeTest, Rate127HoldsTheLevel) {
    const std::vector<s32> l = levels(0x7F00 | 0xF, ADSR2_HOLD, 40000);   // attack rate 127
    for (s32 v : l) ASSERT_EQ(v, 0);
    EXPECT_EQ(g_spu.voice[0].phase, PHASE_ATTACK);
}

TEST_F(SpuEnvelopeTest, AttackDecaySustain) {
    // Linear attack rate 0, decay shift 4, sustain level 7 (below 0x4000), sustain held.
    const std::vector<s32> l = levels(0x0047, ADSR2_HOLD, 80);
    EXPECT_EQ(l[0], 0x3800);
    EXPECT_EQ(l[1], 0x7000);
    EXPECT_EQ(l[2], 0x7FFF);
    size_t i = 3;
    for (; i < l.size() && l[i] >= 0x4000; ++i) {
        // Exponential decay: level x (-8 << 7) >> 15 each sample.
        EXPECT_EQ(l[i], l[i - 1] + ((l[i - 1] * (-8 << 7)) >> 15)) << i;
    }
    ASSERT_LT(i, l.size()) << "decay never reached the sustain level";
    EXPECT_EQ(l[i], l[i - 1] + ((l[i - 1] * (-8 << 7)) >> 15)) << "the step that crosses";
    for (size_t k = i + 1; k < l.size(); ++k) EXPECT_EQ(l[k], l[i]) << "sustain rate 127 holds";
    EXPECT_EQ(g_spu.voice[0].phase, PHASE_SUSTAIN);
    EXPECT_EQ(rd(vreg(0, VREG_ENVX)), (u32)l.back());
}

TEST_F(SpuEnvelopeTest, ExponentialAttackSlowsFrom0x6000) {
    // Attack rate 32 (shift 8): +56 per sample, a quarter of that from 0x6000 on.
    for (const bool exponential : {false, true}) {
        const std::vector<s32> l = levels((exponential ? 0x8000 : 0) | (32 << 8) | 0xF, ADSR2_HOLD, 700);
        for (size_t i = 1; i < l.size() && l[i] < 0x7FFF; ++i) {
            const s32 want = (exponential && l[i - 1] >= 0x6000) ? 14 : 56;
            ASSERT_EQ(l[i] - l[i - 1], want) << (exponential ? "exponential" : "linear") << " at level " << l[i - 1];
        }
    }
}

TEST_F(SpuEnvelopeTest, SustainAndReleaseDirections) {
    // Sustain decreasing linear rate 48 (-8 every second sample), release exponential shift 2.
    const u16 adsr2 = 0x4000 | (48 << 6) | 0x20 | 2;
    const std::vector<s32> l = levels(ADSR1_FULL, adsr2, 14);
    EXPECT_EQ(l[13], 0x7FFF - 8 * 5) << "decreasing from the first sustain sample";
    wr(KEY_OFF, 1);
    run(1);
    EXPECT_EQ(g_spu.voice[0].level, l[13] + ((l[13] * (-8 << 9)) >> 15)) << "release: exponential, rate 8";
}

TEST_F(SpuEnvelopeTest, SweepVolumesMoveAndReadBack) {
    // Main volume, linear increase at rate 48: +7 every second sample from the current value.
    wr(MAIN_VOL_L, 0x1000);
    EXPECT_EQ(rd(MAIN_VOL_L), 0x1000u) << "fixed: reads what was written";
    EXPECT_EQ(rd(CUR_MAIN_L), 0x2000u) << "fixed: current volume is register x 2";
    wr(MAIN_VOL_L, 0x8000 | 48);
    run(10);
    EXPECT_EQ(rd(MAIN_VOL_L), 0x2000u + 35) << "sweeping: reads the moving value";
    EXPECT_EQ(rd(CUR_MAIN_L), 0x2000u + 35);
    // Negative phase: the magnitude moves, the stored value is negative.
    wr(MAIN_VOL_R, 0);
    wr(MAIN_VOL_R, 0x8000 | 0x1000 | 48);
    run(10);
    EXPECT_EQ((s16)rd(MAIN_VOL_R), -35);
    // Exponential decrease at rate 0 halves every sample.
    wr(MAIN_VOL_L, 0x3FFF);
    wr(MAIN_VOL_L, 0x8000 | 0x4000 | 0x2000);
    run(1);
    EXPECT_EQ(rd(MAIN_VOL_L), 0x3FFFu);
    run(1);
    EXPECT_EQ(rd(MAIN_VOL_L), 0x1FFFu);

    // Voice volumes sweep while a voice plays; 0x1F801E00 reads the current pair.
    voice_setup(1, 0x0400, 0x0200, 0x1000, 0x1000, ADSR1_FULL, ADSR2_HOLD);
    EXPECT_EQ(rd(0x1F801E04), 0x0800u);
    EXPECT_EQ(rd(0x1F801E06), 0x0400u);
    wr(KEY_ON, 2);
    wr(vreg(1, VREG_VOL_L), 0x8000 | 48);
    run(4);
    EXPECT_EQ(rd(vreg(1, VREG_VOL_L)), 0x0800u + 14);
    EXPECT_EQ(rd(0x1F801E04), 0x0800u + 14);
    EXPECT_EQ(rd(vreg(1, VREG_VOL_R)), 0x0200u) << "fixed side reads as written";
    EXPECT_EQ(rd(0x1F801E60), 0u) << "past the 24 voices";
    EXPECT_EQ(rd(0x1F801FFE), 0u);
}

}  // namespace
