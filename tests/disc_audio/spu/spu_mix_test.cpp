// SPU catch-up and mixing: sample timing, exact voice and CD arithmetic,
// the output ring, withheld samples and the disabled SPU.
#include "tests/disc_audio/spu_support.h"

namespace {

using namespace spu_test;

class SpuMix : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override {
        audio_set_pause_query(nullptr);
        clock_fixture_reset();
    }
    // Voice 0 on a looping block of 4096s, full envelope at once, volumes
    // 0x3FFF / 0x2000, main volume 0x3FFF.
    static void constant_voice(void) {
        upload(0x1000, constant_block(0x00, BLOCK_LOOP_START | BLOCK_END | BLOCK_REPEAT, 1));
        wr(MAIN_VOL_L, 0x3FFF);
        wr(MAIN_VOL_R, 0x3FFF);
        voice_setup(0, 0x3FFF, 0x2000, 0x1000, 0x1000, ADSR1_FULL, ADSR2_HOLD);
        wr(SPUCNT, ENABLE);
        wr(KEY_ON, 1);
    }
};

s32 m15(s32 a, s32 b) { return (a * b) >> 15; }

TEST_F(SpuMix, CatchUpMakesOneSamplePer768Cycles) {
    cycle_counter = 767;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 0u);
    cycle_counter = 768 * 3 + 5;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 3u);
    EXPECT_EQ(g_spu.clock_last, 768u * 3) << "the 5 cycles wait for the next call";
    cycle_counter += 763;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 4u);
    // A guest clock set back re-anchors without producing anything.
    cycle_counter = 100;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 4u);
    cycle_counter = 100 + 768;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 5u);
    // After a reset the next catch-up only anchors.
    spu_reset();
    cycle_counter = 1000000;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 0u);
    cycle_counter += 768 * 5000;   // more than one chunk at once
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 5000u);
}

TEST_F(SpuMix, VoiceArithmeticIsExact) {
    constant_voice();
    wr(REVERB_ON, 1);
    run(5);
    const std::vector<s16> out = drain();
    // Sample 1: level 0. Sample 2: samples (0, 0, 4096, 4096) at fraction 0,
    // level 0x3800. From sample 4: all four 4096 at full level.
    EXPECT_EQ(out[0], 0);
    const s32 e2 = m15((k_spu_gauss[0x100] + k_spu_gauss[0]) * 4096 >> 15, 0x3800);
    EXPECT_EQ(out[2], m15(m15(e2, 0x7FFE), 0x7FFE));
    const s32 e = m15((0x7F80 * 4096) >> 15, 0x7FFF);
    EXPECT_EQ(e, 4079);
    EXPECT_EQ(out[6], m15(m15(e, 0x7FFE), 0x7FFE));
    EXPECT_EQ(out[7], m15(m15(e, 0x4000), 0x7FFE));
    EXPECT_EQ(out[8], 4077);
    EXPECT_EQ(out[9], 2038);
    // Sample 5 had reverb phase 0: its reverb input was stored.
    EXPECT_EQ(g_spu.reverb_in_l, m15(e, 0x7FFE));
    EXPECT_EQ(g_spu.reverb_in_r, m15(e, 0x4000));
    // The loop keeps it steady across block boundaries.
    run(100);
    const std::vector<s16> later = drain();
    EXPECT_EQ(later[198], 4077);
    EXPECT_EQ(later[199], 2038);
    // Voice 1 and 3 samples go to their capture buffers.
    EXPECT_EQ(ram16(0x800), 0) << "voice 1 is silent";
}

TEST_F(SpuMix, CdAudioVolumesAndCapture) {
    std::vector<u32> frames(100, (u32)(u16)1000 | ((u32)(u16)-2000 << 16));
    cdaudio_push_frames(frames.data(), 100);
    wr(CD_VOL_L, 0x4000);
    wr(CD_VOL_R, 0x7FFF);
    wr(MAIN_VOL_L, 0x3FFF);
    wr(MAIN_VOL_R, 0x3FFF);
    run(10);   // disabled: nothing consumed
    EXPECT_EQ(cdaudio_ring_state_size(), 4u + 4 * 100);
    wr(SPUCNT, ENABLE | CD_ON);
    run(3);
    const std::vector<s16> out = drain();
    EXPECT_EQ(out[20], m15(500, 0x7FFE)) << "10 silent frames from the disabled SPU first";
    EXPECT_EQ(out[21], m15(m15(0x7FFF, -2000), 0x7FFE));
    EXPECT_EQ(cdaudio_ring_state_size(), 4u + 4 * 97);
    EXPECT_EQ(ram16(0x000), 1000) << "CD left capture, raw";
    EXPECT_EQ(ram16(0x404), -2000) << "CD right capture, third sample";
    // CD disabled: still taken from the ring, not heard.
    wr(SPUCNT, ENABLE);
    run(7);
    for (s16 s : drain()) EXPECT_EQ(s, 0);
    EXPECT_EQ(cdaudio_ring_state_size(), 4u + 4 * 90);
    // CD into the reverb input (stored on phase-0 samples).
    reset();
    cdaudio_push_frames(frames.data(), 100);
    wr(CD_VOL_L, 0x4000);
    wr(CD_VOL_R, 0x7FFF);
    wr(SPUCNT, ENABLE | CD_ON | CD_REVERB);
    run(1);
    EXPECT_EQ(g_spu.reverb_in_l, 500);
    EXPECT_EQ(g_spu.reverb_in_r, m15(0x7FFF, -2000));
    wr(SPUCNT, ENABLE | CD_REVERB);   // needs CD enabled as well
    run(2);
    EXPECT_EQ(g_spu.reverb_in_l, 0);
}

TEST_F(SpuMix, OutputRingKeepsTheNewest) {
    std::vector<u32> frames(SPU_OUTPUT_FRAMES + 10);
    for (u32 i = 0; i < frames.size(); ++i) frames[i] = i;
    cdaudio_push_frames(frames.data(), (i32)frames.size());
    wr(CD_VOL_L, 0x7FFF);
    wr(MAIN_VOL_L, 0x3FFF);
    wr(SPUCNT, ENABLE | CD_ON);
    auto want = [](s32 i) { return (s16)m15(m15(0x7FFF, i), 0x7FFE); };
    run(SPU_OUTPUT_FRAMES + 10);
    ASSERT_EQ(spu_output_available(), SPU_OUTPUT_FRAMES);
    s16 f[2 * 4];
    ASSERT_EQ(spu_read_output(f, 2), 2u);
    EXPECT_EQ(f[0], want(10)) << "the 10 oldest were dropped";
    EXPECT_EQ(f[2], want(11));
    spu_drop_output(SPU_OUTPUT_FRAMES - 4);
    EXPECT_EQ(spu_read_output(f, 4), 2u) << "only two left";
    EXPECT_EQ(f[2], want((s32)frames.size() - 1));
    run(3);
    spu_flush_output();
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(spu_read_output(f, 4), 0u);
}

struct PauseLog {
    int calls = 0;
    u64 elapsed = 0, samples = 0, start = 0;
    bool answer = true;
};
PauseLog s_pause;
bool pause_query(u64 elapsed, u64 samples, u64 start) {
    ++s_pause.calls;
    s_pause.elapsed = elapsed;
    s_pause.samples = samples;
    s_pause.start = start;
    return s_pause.answer;
}

TEST_F(SpuMix, WithheldSamplesStillAdvanceTheVoices) {
    constant_voice();
    wr(vreg(0, VREG_PITCH), 0x0E00);   // a fraction that moves
    run(1000);
    const std::vector<s16> reference = drain();
    reset();
    constant_voice();
    wr(vreg(0, VREG_PITCH), 0x0E00);
    s_pause = PauseLog{};
    audio_set_pause_query(pause_query);
    cycle_counter += 600 * 768 + 100;
    spu_catch_up();
    EXPECT_EQ(s_pause.calls, 1);
    EXPECT_EQ(s_pause.samples, 600u);
    EXPECT_EQ(s_pause.elapsed, 600u * 768 + 100);
    EXPECT_EQ(s_pause.start, g_spu.clock_last - 600 * 768);
    EXPECT_EQ(spu_output_available(), 0u);
    s_pause.answer = false;
    cycle_counter += 400 * 768 - 100;
    spu_catch_up();
    const std::vector<s16> resumed = drain();
    ASSERT_EQ(resumed.size(), 800u);
    for (size_t i = 0; i < resumed.size(); ++i) ASSERT_EQ(resumed[i], reference[1200 + i]) << i;
}

TEST_F(SpuMix, DisabledSpuStandsStill) {
    constant_voice();
    run(10);
    const SpuVoice before = g_spu.voice[0];
    const u32 capture = g_spu.capture_position;
    const u16 noise = g_spu.noise_level;
    std::vector<u32> frames(50, 0x01000100);
    cdaudio_push_frames(frames.data(), 50);
    drain();
    wr(SPUCNT, 0);
    run(5000);
    for (s16 s : drain()) ASSERT_EQ(s, 0);
    EXPECT_EQ(g_spu.voice[0].index, before.index);
    EXPECT_EQ(g_spu.voice[0].pitch_counter, before.pitch_counter);
    EXPECT_EQ(g_spu.voice[0].level, before.level);
    EXPECT_EQ(g_spu.capture_position, capture);
    EXPECT_EQ(g_spu.noise_level, noise);
    EXPECT_EQ(cdaudio_ring_state_size(), 4u + 4 * 50) << "CD audio accumulates";
}

}  // namespace
