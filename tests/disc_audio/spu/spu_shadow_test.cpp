// The float shadow mixer: its switch, the comparator's rules on scripted
// windows (activation, strikes, degradation with a doubled requirement up
// to 16, silence, calibration), and the mixer end to end: records taken
// from the voices, the integer mix kept for the first window, the shadow's
// mix used once it agrees, and the degradation line.
#include "disc_audio/spu/spu_shadow_internal.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/env.h"
#include "tests/disc_audio/spu_support.h"

namespace {

using namespace spu_test;

constexpr u32 WINDOW = SHADOW_WINDOW_POINTS * SHADOW_DECIMATION;   // 65,536 samples

// One window of a slowly varying tone: the integer mix c, and the shadow
// as a function of it.
void feed_window(SpuShadowState* s, const std::function<float(float, u32)>& shadow, float level = 0.3f) {
    for (u32 i = 0; i < WINDOW; ++i) {
        const float amp = level * (0.6f + 0.4f * std::sin(i * 0.0004f));
        const float c = amp * std::sin(i * 0.07f);
        const float sh = shadow(c, i);
        spu_shadow_compare(s, c, c, sh, sh);
    }
}

const auto k_same = [](float c, u32) { return c; };
const auto k_quiet = [](float c, u32) { return c * 0.1f; };   // too quiet even to calibrate
const auto k_twice = [](float c, u32) { return c * 2.0f; };

class SpuShadow : public ::testing::Test {
protected:
    void SetUp() override {
        env_unset("PSX_AUDIO_SHADOW");
        spu_shadow_state_reset(&s);
    }
    void TearDown() override {
        env_unset("PSX_AUDIO_SHADOW");
        spu_set_shadow_enabled(false);
        spu_reset();
        clock_fixture_reset();
    }
    SpuShadowState s;
};

TEST_F(SpuShadow, SwitchFromTheSettingAndTheEnvironment) {
    struct Case {
        const char* value;   // null: unset
        bool setting, want;
    };
    const Case cases[] = {
        {nullptr, true, true}, {nullptr, false, false}, {"0", true, false}, {"no", true, false},
        {"False", true, false}, {"", true, false}, {"1", false, true}, {"on", false, true},
        {"Yes", false, true}, {"true", false, true}, {"T", false, true}, {"y", false, true},
    };
    for (const Case& c : cases) {
        if (c.value) env_set("PSX_AUDIO_SHADOW", c.value);
        else env_unset("PSX_AUDIO_SHADOW");
        spu_set_shadow_enabled(c.setting);
        EXPECT_EQ(spu_shadow_is_enabled(), c.want) << (c.value ? c.value : "(unset)") << " setting " << c.setting;
        env_set("PSX_AUDIO_SHADOW", c.want ? "0" : "1");
        EXPECT_EQ(spu_shadow_is_enabled(), c.want) << "the decision is cached until the setting is passed again";
    }
}

TEST_F(SpuShadow, ActivatesDegradesAndNeedsMoreWindowsEachTime) {
    feed_window(&s, k_same);
    EXPECT_TRUE(s.active) << "one healthy window is enough at first";
    EXPECT_NEAR(s.last_correlation, 1.0f, 1e-4);
    EXPECT_NEAR(s.last_ratio, 1.0f, 1e-4);

    // Strikes: a healthy window takes one back.
    feed_window(&s, k_quiet);
    feed_window(&s, k_quiet);
    feed_window(&s, k_same);
    EXPECT_EQ(s.strikes, 1u);
    feed_window(&s, k_quiet);
    EXPECT_TRUE(s.active);
    feed_window(&s, k_quiet);
    EXPECT_FALSE(s.active) << "three strikes";
    EXPECT_EQ(s.degradations, 1u);
    EXPECT_EQ(s.needed, 2u);
    EXPECT_STREQ(s.reason, "shadow/canon correlation 1.00, level ratio 0.10 (driver variant or unsupported feature)");

    // Two healthy windows in a row now; an unhealthy one starts the count again.
    feed_window(&s, k_same);
    feed_window(&s, k_quiet);
    feed_window(&s, k_same);
    EXPECT_FALSE(s.active);
    feed_window(&s, k_same);
    EXPECT_TRUE(s.active);

    for (int i = 0; i < 3; ++i) feed_window(&s, k_quiet);
    EXPECT_EQ(s.needed, 4u) << "after two degradations";
    for (int i = 0; i < 3; ++i) feed_window(&s, k_same);
    EXPECT_FALSE(s.active);
    feed_window(&s, k_same);
    EXPECT_TRUE(s.active);

    for (u32 round = 0; round < 4; ++round) {
        for (int i = 0; i < 3; ++i) feed_window(&s, k_quiet);
        EXPECT_FALSE(s.active);
        for (u32 i = 0; i < s.needed; ++i) feed_window(&s, k_same);
        EXPECT_TRUE(s.active);
    }
    EXPECT_EQ(s.needed, SHADOW_MAX_NEEDED) << "the requirement stops at 16";
    EXPECT_EQ(s.degradations, 6u);
}

TEST_F(SpuShadow, SilenceDecidesNothing) {
    feed_window(&s, k_same, 0.001f);
    EXPECT_FALSE(s.active);
    EXPECT_EQ(s.healthy, 0u);
    feed_window(&s, k_same);
    ASSERT_TRUE(s.active);
    for (int i = 0; i < 4; ++i) feed_window(&s, [](float, u32) { return 0.0f; }, 0.001f);
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.strikes, 0u);
}

TEST_F(SpuShadow, UncorrelatedEnvelopesAreUnhealthy) {
    feed_window(&s, k_same);
    ASSERT_TRUE(s.active);
    // The same loudness, but swelling where the integer mix fades.
    const auto against = [](float c, u32 i) {
        const float amp = 0.3f * (0.6f - 0.4f * std::sin(i * 0.0004f));
        return amp * std::sin(i * 0.07f) + 0 * c;
    };
    for (int i = 0; i < 3; ++i) feed_window(&s, against);
    EXPECT_LT(s.last_correlation, 0.5f);
    EXPECT_FALSE(s.active);
}

TEST_F(SpuShadow, CalibrationFromSteadyLevelRatios) {
    for (int i = 0; i < 2; ++i) feed_window(&s, k_twice);
    EXPECT_FALSE(s.calibrated);
    EXPECT_FALSE(s.active) << "calibration windows make no health decision";
    feed_window(&s, k_twice);
    EXPECT_TRUE(s.calibrated);
    EXPECT_NEAR(s.gain, 0.5f, 1e-3);
    EXPECT_FALSE(s.active);

    // Ratios that disagree calibrate nothing, and after six windows the
    // comparator stops trying.
    spu_shadow_state_reset(&s);
    const float factors[6] = {2.0f, 3.0f, 2.0f, 3.0f, 2.0f, 3.0f};
    for (float f : factors) feed_window(&s, [f](float c, u32) { return c * f; });
    EXPECT_FALSE(s.calibrated);
    EXPECT_EQ(s.ratio_count, 6u);
    EXPECT_FLOAT_EQ(s.gain, 1.0f);
    feed_window(&s, k_twice);
    EXPECT_FALSE(s.calibrated);
    EXPECT_FALSE(s.active) << "ratio 2 is unhealthy once calibration is over";
}

// The mixer end to end: a looping sine block on voice 0.
class SpuShadowMixer : public SpuShadow {
protected:
    void SetUp() override {
        SpuShadow::SetUp();
        start(true);
    }
    static void start(bool shadow) {
        spu_set_shadow_enabled(shadow);
        reset();
        std::vector<int> nib(28);
        for (int i = 0; i < 28; ++i) nib[i] = (int)std::lround(7 * std::sin(i * 2 * M_PI / 28));
        upload(0x1000, block(0x00, BLOCK_LOOP_START | BLOCK_END | BLOCK_REPEAT, nib));
        voice_setup(0, 0x3FFF, 0x2000, 0x0800, 0x1000, ADSR1_FULL, ADSR2_HOLD);
        wr(MAIN_VOL_L, 0x3FFF);
        wr(MAIN_VOL_R, 0x3FFF);
        wr(SPUCNT, ENABLE);
        wr(KEY_ON, 1);
    }
    // The output of samples [from, to) of a fresh run.
    static std::vector<s16> play(bool shadow, u32 from, u32 to) {
        start(shadow);
        run(from);
        drain();
        run(to - from);
        return drain();
    }
};

TEST_F(SpuShadowMixer, RecordsFollowTheVoice) {
    run(10);
    const SpuShadowRecord& r = g_spu_shadow_records[9];
    EXPECT_EQ(r.spu_enabled, 1);
    EXPECT_EQ(r.main_l, 0x3FFF);
    const SpuShadowVoice& v = r.voice[0];
    ASSERT_EQ(v.valid, 1);
    EXPECT_EQ(r.voice[1].valid, 0);
    EXPECT_EQ(v.vol_l, 0x3FFF);
    EXPECT_EQ(v.vol_r, 0x2000);
    EXPECT_EQ(v.level, 0x7FFF);
    // Pitch 0x800: half a sample a step; at the tenth sample index 4, t 0.5.
    EXPECT_EQ(v.p[1], g_spu.voice[0].decoded[3 + 4]);
    EXPECT_EQ(v.p[0], g_spu.voice[0].decoded[3 + 3]);
    EXPECT_EQ(v.p[3], g_spu.voice[0].decoded[3 + 6]);
    EXPECT_FLOAT_EQ(v.t, 0.5f);
    wr(SPUCNT, 0);
    run(3);
    EXPECT_EQ(g_spu_shadow_records[0].spu_enabled, 0) << "a disabled SPU mixes silence";
    EXPECT_EQ(g_spu_shadow_records[0].voice[0].valid, 0);
}

TEST_F(SpuShadowMixer, TheFirstWindowIsTheIntegerMix) {
    run(WINDOW - 1);
    const std::vector<s16> shadowed = drain();
    EXPECT_FALSE(spu_shadow_state()->active);
    run(1);
    SpuShadowStatus st;
    spu_shadow_get_status(&st);
    EXPECT_TRUE(st.enabled);
    EXPECT_TRUE(st.active) << "the shadow agrees with a plain tone";
    EXPECT_GT(st.correlation, 0.9f);
    EXPECT_EQ(shadowed, play(false, 0, WINDOW - 1));
}

TEST_F(SpuShadowMixer, ItsMixIsUsedWhileActive) {
    const std::vector<s16> shadowed = play(true, WINDOW, WINDOW + 3000);
    ASSERT_TRUE(spu_shadow_state()->active);
    const std::vector<s16> integer = play(false, WINDOW, WINDOW + 3000);
    ASSERT_EQ(shadowed.size(), integer.size());
    EXPECT_NE(shadowed, integer) << "cubic against Gaussian interpolation";
    // The same tone at the same level; the Gaussian filter lags by about two
    // block samples, so the best match is a few output samples apart.
    auto rms = [](const std::vector<s16>& x) {
        double sum = 0;
        for (s16 v : x) sum += (double)v * v;
        return std::sqrt(sum / x.size());
    };
    EXPECT_NEAR(rms(shadowed) / rms(integer), 1.0, 0.05);
    double best = 1e18;
    for (size_t lag = 0; lag < 16; ++lag) {
        double err = 0;
        for (size_t i = 0; i + 2 * lag < integer.size(); i += 2) err += std::fabs(shadowed[i] - (double)integer[i + 2 * lag]);
        best = std::min(best, err / (integer.size() / 2 - lag));
    }
    EXPECT_LT(best, 0.03 * rms(integer)) << "mean difference at the best lag";
}

TEST_F(SpuShadowMixer, DegradesOnContentItCannotMixAndSaysSoOnce) {
    run(WINDOW);
    ASSERT_TRUE(spu_shadow_state()->active);
    // CD audio, which only the integer mix carries, drowns the voice.
    wr(CD_VOL_L, 0x7FFF);
    wr(CD_VOL_R, 0x7FFF);
    wr(SPUCNT, ENABLE | CD_ON);
    wr(vreg(0, VREG_VOL_L), 0x0200);
    wr(vreg(0, VREG_VOL_R), 0x0200);
    std::vector<u32> cd(4 * WINDOW);
    for (u32 i = 0; i < cd.size(); ++i) {
        const s16 v = (s16)(12000 * std::sin(i * 0.01) * (0.5 + 0.5 * std::sin(i * 0.0002)));
        cd[i] = (u16)v | (u32)(u16)v << 16;
    }
    cdaudio_push_frames(cd.data(), (i32)cd.size());
    testing::internal::CaptureStderr();
    for (int w = 0; w < 4; ++w) {
        run(WINDOW);
        drain();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(spu_shadow_state()->active);
    EXPECT_EQ(spu_shadow_state()->degradations, 1u);
    EXPECT_EQ(err.rfind("[spu_shadow] DEGRADED: reverting to canon SPU mix \u2014 shadow/canon correlation ", 0), 0u)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "said once";
}

}  // namespace
