// SPU voices: ADPCM decode, the interpolation table, the pitch counter,
// block flags (end, repeat, loop start), key-on/key-off and noise.
#include "tests/disc_audio/spu_support.h"

namespace {

using namespace spu_test;

class SpuVoiceTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { clock_fixture_reset(); }
};

TEST(SpuAdpcm, DecodesPerFilterAndShift) {
    struct Case {
        const char* what;
        u8 header;
        s16 s1, s2;
        std::vector<int> nibbles;
        std::vector<s16> want;   // the first samples of the block
    };
    const Case cases[] = {
        {"filter 0 shift 0", 0x00, 0, 0, {7, -8, 1, 0}, {0x7000, -0x8000, 0x1000, 0}},
        {"shift 4", 0x04, 0, 0, {7, -8}, {0x700, -0x800}},
        {"shift 12", 0x0C, 0, 0, {7, -8, -1}, {7, -8, -1}},
        {"shift 13 acts as 12", 0x0D, 0, 0, {7, -8, -1}, {7, -8, -1}},
        {"shift 15 acts as 12", 0x0F, 0, 0, {7, -8, -1}, {7, -8, -1}},
        {"filter 1", 0x1C, 1000, 0, {0, 0}, {938, 879}},
        {"filter 1 negative history", 0x1C, -1000, 0, {0}, {-937}},
        {"filter 2", 0x2C, 1000, 500, {0, 0}, {1391, 1687}},
        {"filter 3", 0x3C, 1000, 500, {0}, {1102}},
        {"filter 4", 0x4C, 1000, 500, {0}, {1438}},
        {"filter nibble 5 acts as 0", 0x5C, 1000, 500, {0, 3}, {0, 3}},
        {"filter nibble 15 acts as 0", 0xFC, 1000, 500, {2}, {2}},
        {"saturates high", 0x10, 0x7FFF, 0, {7}, {0x7FFF}},
        {"saturates low", 0x10, -0x8000, 0, {-8}, {-0x8000}},
    };
    for (const Case& c : cases) {
        const std::vector<u8> b = block(c.header, 0, c.nibbles);
        s16 out[28], s1 = c.s1, s2 = c.s2;
        spu_adpcm_decode(b.data(), out, &s1, &s2);
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(out[i], c.want[i]) << c.what << " sample " << i;
        EXPECT_EQ(s1, out[27]) << c.what;
        EXPECT_EQ(s2, out[26]) << c.what;
    }
}

TEST(SpuGauss, TableAnchorsAndWeightSums) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(k_spu_gauss[i], -1) << i;
    EXPECT_EQ(k_spu_gauss[0xFF], 0x12C7);
    EXPECT_EQ(k_spu_gauss[0x100], 0x1307);
    EXPECT_EQ(k_spu_gauss[0x1FF], 0x59B3);
    for (int i = 17; i < 512; ++i) EXPECT_GE(k_spu_gauss[i], k_spu_gauss[i - 1]) << i;
    for (int g = 0; g < 256; ++g) {
        const int sum = k_spu_gauss[g] + k_spu_gauss[0xFF - g] + k_spu_gauss[0x100 + g] + k_spu_gauss[0x1FF - g];
        EXPECT_GE(sum, 0x7F7F) << g;
        EXPECT_LE(sum, 0x7F81) << g;
    }
}

TEST(SpuGauss, FourProductsShiftedOnce) {
    SpuVoice v{};
    v.index = 0;
    for (int i = 0; i < 4; ++i) v.decoded[i] = 0x7FFF;
    v.pitch_counter = 0;   // g = 0: weights -1, 0x12C7, 0x59B3, 0x1307 (sum 0x7F80)
    EXPECT_EQ(spu_interpolate(v), (0x7F80 * 0x7FFF) >> 15);
    // Products rounded one by one would lose up to 3 here.
    v.decoded[0] = 1, v.decoded[1] = 1, v.decoded[2] = 1, v.decoded[3] = 1;
    v.pitch_counter = 0x800;   // g = 0x80
    const int g = 0x80;
    EXPECT_EQ(spu_interpolate(v), (k_spu_gauss[0xFF - g] + k_spu_gauss[0x1FF - g] + k_spu_gauss[0x100 + g] + k_spu_gauss[g]) >> 15);
    // The fraction is bits 4-11 of the counter; whole samples above are ignored.
    v.decoded[0] = 0, v.decoded[1] = 0, v.decoded[2] = 0, v.decoded[3] = 1000;
    v.pitch_counter = 0x3FF0;
    EXPECT_EQ(spu_interpolate(v), (k_spu_gauss[0xFF] * 1000) >> 15);
}

// A voice keyed on over a looping block of one constant, stepped directly.
TEST_F(SpuVoiceTest, PitchCounterCarriesWholeSamples) {
    upload(0x1000, constant_block(0x0C, BLOCK_LOOP_START | BLOCK_END | BLOCK_REPEAT, 1));
    struct Case {
        const char* what;
        u16 pitch;
        std::vector<u32> index;   // sample index after each step
        u32 counter_after;
    };
    const Case cases[] = {
        {"one per sample", 0x1000, {1, 2, 3, 4}, 0},
        {"one and a half", 0x1800, {1, 3, 4, 6}, 0},
        {"quarter", 0x0400, {0, 0, 0, 1}, 0},
        {"0x4000 acts as 0: stands still", 0x4000, {0, 0, 0, 0}, 0},
        {"0x5000 acts as 0x1000", 0x5000, {1, 2, 3, 4}, 0},
        {"the largest step", 0x3FFF, {3, 7, 11, 15}, 0xFFC},
    };
    for (const Case& c : cases) {
        g_spu.regs[VREG_START] = 0x1000 / 8;
        g_spu.regs[VREG_PITCH] = c.pitch;
        spu_key_on(0);
        for (size_t i = 0; i < c.index.size(); ++i) {
            spu_voice_step(0, false);
            EXPECT_EQ(g_spu.voice[0].index, c.index[i]) << c.what << " step " << i;
        }
        EXPECT_EQ(g_spu.voice[0].pitch_counter, c.counter_after) << c.what;
    }
    // At the end of a block the leftover stays in the counter for the next one.
    g_spu.regs[VREG_PITCH] = 0x3000;   // 3 samples a step
    spu_key_on(0);
    for (int i = 0; i < 9; ++i) spu_voice_step(0, false);   // index 27
    EXPECT_EQ(g_spu.voice[0].index, 27u);
    spu_voice_step(0, false);
    EXPECT_EQ(g_spu.voice[0].index, 28u);
    EXPECT_EQ(g_spu.voice[0].pitch_counter, 0x2000u) << "two samples wait";
    spu_voice_step(0, false);   // decodes the next block, then takes 2 + 3
    EXPECT_EQ(g_spu.voice[0].index, 5u);
    EXPECT_EQ(g_spu.voice[0].pitch_counter, 0u);
}

TEST_F(SpuVoiceTest, EndFlagIsSetWhenTheBlockIsDecoded) {
    std::vector<u8> two = constant_block(0x0C, 0, 1);
    const std::vector<u8> last = constant_block(0x0C, BLOCK_END, 2);   // end without repeat
    two.insert(two.end(), last.begin(), last.end());
    upload(0x2000, two);
    wr(SPUCNT, ENABLE);
    voice_setup(5, 0x3FFF, 0x3FFF, 0x1000, 0x2000, ADSR1_FULL, ADSR2_HOLD);
    wr(END_FLAGS, 0xFFFF);   // a write to the view changes nothing
    EXPECT_EQ(rd(END_FLAGS), 0u);
    wr(KEY_ON, 1u << 5);
    run(28);
    EXPECT_EQ(rd(END_FLAGS), 0u) << "first block has no end flag";
    run(1);   // decodes the second block
    EXPECT_EQ(rd(END_FLAGS), 1u << 5) << "set at decode, long before the block has played";
    EXPECT_TRUE(g_spu.voice[5].active);
    run(27);
    EXPECT_TRUE(g_spu.voice[5].active) << "the last block plays to its last sample";
    EXPECT_EQ(g_spu.voice[5].level, 0x7FFF);
    run(1);   // next fetch: release from level 0, ends in the same sample
    EXPECT_FALSE(g_spu.voice[5].active);
    EXPECT_EQ(g_spu.voice[5].phase, PHASE_RELEASE);
    EXPECT_EQ(g_spu.voice[5].level, 0);
    wr(KEY_OFF, 1u << 5);   // key-off of an ended voice leaves it ended
    EXPECT_FALSE(g_spu.voice[5].active);
    wr(KEY_ON, 1u << 5);
    EXPECT_EQ(rd(END_FLAGS), 0u) << "key-on clears the voice's end flag";
    // Voices 16-23 sit in the second words.
    voice_setup(20, 0, 0, 0x1000, 0x2010, ADSR1_FULL, ADSR2_HOLD);
    wr(KEY_ON_HI, 1u << 4);
    run(1);
    EXPECT_EQ(rd(END_FLAGS_HI), 1u << 4);
}

TEST_F(SpuVoiceTest, LoopStartAndRepeat) {
    // Block 0 plain, block 1 loop start, block 2 end + repeat: plays 0,1,2,1,2,...
    std::vector<u8> data = constant_block(0x0C, 0, 1);
    for (const auto& b : {constant_block(0x0C, BLOCK_LOOP_START, 2), constant_block(0x0C, BLOCK_END | BLOCK_REPEAT, 3)})
        data.insert(data.end(), b.begin(), b.end());
    upload(0x3000, data);
    wr(SPUCNT, ENABLE);
    voice_setup(2, 0x3FFF, 0x3FFF, 0x1000, 0x3000, ADSR1_FULL, ADSR2_HOLD);
    wr(vreg(2, VREG_REPEAT), 0x7000 / 8);
    wr(KEY_ON, 1u << 2);
    run(29);
    EXPECT_EQ(rd(vreg(2, VREG_REPEAT)), 0x3010u / 8) << "loop start writes the repeat register";
    run(28 * 2);   // block 2 plays, then the fetch goes back to block 1
    EXPECT_EQ(g_spu.voice[2].address, 0x3020u) << "block 1 decoded again";
    EXPECT_TRUE(g_spu.voice[2].active);
    EXPECT_EQ(rd(END_FLAGS), 1u << 2);
    // A repeat address written while playing takes effect at once.
    wr(vreg(2, VREG_REPEAT), 0x3000 / 8);
    EXPECT_EQ(g_spu.voice[2].repeat_address, 0x3000u);
}

TEST_F(SpuVoiceTest, KeyOnRestartsAndKeyOffReleases) {
    upload(0x1000, constant_block(0x0C, BLOCK_LOOP_START | BLOCK_END | BLOCK_REPEAT, 1));
    wr(SPUCNT, ENABLE);
    // Release shift 12 (rate 48), linear: a step of -8 every second sample.
    voice_setup(0, 0x3FFF, 0x3FFF, 0x0800, 0x1000, ADSR1_FULL, ADSR2_HOLD | 12);
    wr(KEY_ON, 1);
    run(40);
    EXPECT_EQ(g_spu.voice[0].level, 0x7FFF);
    EXPECT_EQ(g_spu.voice[0].phase, PHASE_SUSTAIN);
    EXPECT_EQ(rd(vreg(0, VREG_ENVX)), 0x7FFFu);
    wr(KEY_ON, 1);   // restart from the start address
    EXPECT_EQ(g_spu.voice[0].address, 0x1000u);
    EXPECT_EQ(g_spu.voice[0].level, 0);
    EXPECT_EQ(g_spu.voice[0].phase, PHASE_ATTACK);
    run(10);
    wr(KEY_OFF, 1);
    EXPECT_EQ(g_spu.voice[0].phase, PHASE_RELEASE);
    EXPECT_EQ(g_spu.voice[0].env_counter, 0u);
    run(2);
    EXPECT_EQ(g_spu.voice[0].level, 0x7FFF - 8);
    run(100);
    EXPECT_EQ(g_spu.voice[0].level, 0x7FFF - 8 * 51);
    EXPECT_TRUE(g_spu.voice[0].active);
    run(2 * 0x7FFF / 8);
    EXPECT_FALSE(g_spu.voice[0].active) << "level 0 in release ends the voice";
    EXPECT_EQ(g_spu.key_on_count, 2u);
}

TEST_F(SpuVoiceTest, NoiseGeneratorFeedsNoiseVoices) {
    // Shift 15, step 0: the period is 4, so the generator moves every sample.
    const u16 want[] = {0x0001, 0x0003, 0x0007, 0x000F};
    wr(SPUCNT, ENABLE | (15u << 10));
    for (u16 w : want) {
        run(1);
        EXPECT_EQ(g_spu.noise_level, w);
    }
    g_spu.noise_level = 0x03FF;   // bits 10-15 clear: the next bit is 1
    run(1);
    EXPECT_EQ(g_spu.noise_level, 0x07FF);
    run(1);   // bit 10 set now: the feedback bit is 0
    EXPECT_EQ(g_spu.noise_level, 0x0FFE);
    // Shift 0: period 0x20000, one move per 0x8000 samples with step 0.
    wr(SPUCNT, ENABLE);
    g_spu.noise_timer = 0;
    g_spu.noise_level = 0;
    run(1);
    EXPECT_EQ(g_spu.noise_level, 1);
    run(0x20000 / 4 - 1);
    EXPECT_EQ(g_spu.noise_level, 1);
    run(1);
    EXPECT_EQ(g_spu.noise_level, 3);

    // A voice in noise mode plays the generator's level, enveloped.
    g_spu.noise_level = 0x1234;
    wr(SPUCNT, ENABLE);   // the timer keeps the level for a while
    upload(0x1000, constant_block(0x0C, BLOCK_LOOP_START | BLOCK_END | BLOCK_REPEAT, 0));
    voice_setup(0, 0x3FFF, 0x3FFF, 0x1000, 0x1000, ADSR1_FULL, ADSR2_HOLD);
    wr(NOISE_ON, 1);
    wr(KEY_ON, 1);
    run(8);
    drain();
    run(1);
    const std::vector<s16> out = drain();
    const s32 e = (0x1234 * 0x7FFF) >> 15;
    const s32 voice = (e * 0x7FFE) >> 15;
    EXPECT_EQ(out[0], (voice * 0) >> 15) << "main volume 0";
    wr(MAIN_VOL_L, 0x3FFF);
    run(1);
    EXPECT_EQ(drain()[0], (voice * 0x7FFE) >> 15);
}

}  // namespace

namespace {

using namespace spu_test;

// A noise voice heard sample by sample (one catch-up each) and in one long
// catch-up: the generator runs the same way, whatever the chunk.
std::vector<s16> noise_voice_output(u16 control, s32 timer, bool one_by_one, u16* level, s32* timer_after) {
    reset();
    upload(0x1000, constant_block(0x0C, BLOCK_LOOP_START | BLOCK_END | BLOCK_REPEAT, 0));
    voice_setup(0, 0x3FFF, 0x3FFF, 0x1000, 0x1000, ADSR1_FULL, ADSR2_HOLD);
    wr(MAIN_VOL_L, 0x3FFF);
    wr(SPUCNT, control);
    wr(NOISE_ON, 1);
    wr(KEY_ON, 1);
    g_spu.noise_timer = timer;
    g_spu.noise_level = 0x2B;
    std::vector<s16> out;
    for (u32 done = 0; done < 5000; done += one_by_one ? 1 : 5000) {
        run(one_by_one ? 1 : 5000);
        const std::vector<s16> o = drain();
        out.insert(out.end(), o.begin(), o.end());
    }
    *level = g_spu.noise_level;
    *timer_after = g_spu.noise_timer;
    return out;
}

TEST(SpuNoise, ChunksDoNotChangeTheGenerator) {
    for (u32 shift : {0u, 6u, 11u, 15u})
        for (u32 step = 0; step < 4; ++step)
            for (s32 timer : {0, 3, -5, 0x3FFFF}) {
                const u16 control = (u16)(ENABLE | shift << 10 | step << 8);
                u16 la, lb;
                s32 ta, tb;
                const std::vector<s16> a = noise_voice_output(control, timer, true, &la, &ta);
                const std::vector<s16> b = noise_voice_output(control, timer, false, &lb, &tb);
                EXPECT_EQ(a, b) << "shift " << shift << " step " << step << " timer " << timer;
                EXPECT_EQ(la, lb);
                EXPECT_EQ(ta, tb);
            }
    spu_reset();
    clock_fixture_reset();
}

}  // namespace
