// The resampler's rate controller: a guest clock running 0.3 % fast or slow
// against the device is followed with the ring held near its target, the
// correction never beyond its limit or faster than its slew; the dead band;
// the integral term; the limits under a ring that stays empty.
#include "disc_audio/audio/audio_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double IN_RATE = 44100, OUT_RATE = 48000;
constexpr u32 PULL = 1024;   // frames per device callback

ResamplerConfig config(double ki) {
    ResamplerConfig c;
    audio_resampler_default_config(&c);
    c.input_rate = IN_RATE;
    c.output_rate = OUT_RATE;
    c.taps = 4;   // the controller does not care; this keeps the run short
    c.phases = 16;
    c.ki = ki;
    return c;
}

struct Outcome {
    double mean_fill, min_fill, max_fill, mean_correction;   // over the last 30 s
    u64 underruns, overruns;                                 // after priming
    double worst_slew;                                       // largest change per second
    double largest_correction;
};

// `seconds` of a producer at 44,100 x (1 + mismatch) Hz, writing every 60th
// of a second, against a device pulling 1,024 frames at 48,000 Hz.
Outcome simulate(double mismatch, double ki, double seconds) {
    ResamplerState s{};
    const ResamplerConfig c = config(ki);
    EXPECT_EQ(audio_resampler_init(&s, &c), RESAMPLER_OK);
    std::vector<s16> in(2 * 4096, 3000), out(2 * PULL);
    Outcome r{};
    r.min_fill = 1e9;
    u64 produced = 0, underruns0 = 0, overruns0 = 0;
    double next_frame = 0;
    u32 counted = 0;
    const u32 pulls = (u32)(seconds * OUT_RATE / PULL);
    for (u32 k = 1; k <= pulls; ++k) {
        const double t = k * PULL / OUT_RATE;
        for (; next_frame <= t; next_frame += 1.0 / 60) {
            const u64 due = (u64)(next_frame * IN_RATE * (1 + mismatch));
            audio_resampler_write(&s, in.data(), (u32)std::min<u64>(due - produced, 4096));
            produced = due;
        }
        const bool was_primed = s.primed;
        const double before = s.applied;
        audio_resampler_pull(&s, out.data(), PULL);
        if (!was_primed && s.primed) {
            underruns0 = s.stats.underruns;
            overruns0 = s.stats.overruns;
        }
        r.worst_slew = std::max(r.worst_slew, std::fabs(s.applied - before) / (PULL / OUT_RATE));
        r.largest_correction = std::max(r.largest_correction, std::fabs(s.applied));
        if (t >= seconds - 30) {
            const double fill = s.stats.fill_ms;
            r.mean_fill += fill;
            r.min_fill = std::min(r.min_fill, fill);
            r.max_fill = std::max(r.max_fill, fill);
            r.mean_correction += s.stats.correction;
            ++counted;
        }
    }
    r.mean_fill /= counted;
    r.mean_correction /= counted;
    r.underruns = s.stats.underruns - underruns0;
    r.overruns = s.stats.overruns - overruns0;
    audio_resampler_free(&s);
    return r;
}

TEST(AudioRateControl, HoldsTheRingUnderAClockMismatch) {
    for (double mismatch : {0.003, -0.003}) {
        const Outcome r = simulate(mismatch, 0.0, 90);
        // Proportional control settles where kp x error meets the mismatch:
        // 15 % of the target away from it, on the side of the mismatch.
        const double settle = 180 * (1 + mismatch / 0.02);
        EXPECT_NEAR(r.mean_fill, settle, 6) << mismatch;
        EXPECT_LT(r.max_fill - r.min_fill, 25) << mismatch << ": the fill keeps still";
        EXPECT_NEAR(r.mean_fill, 180, 0.2 * 180) << mismatch;
        EXPECT_NEAR(r.mean_correction, mismatch, 0.0003) << mismatch << ": the ratio follows the clocks";
        EXPECT_EQ(r.underruns, 0u) << mismatch;
        EXPECT_EQ(r.overruns, 0u) << mismatch;
        EXPECT_LE(r.largest_correction, 0.005 + 1e-12) << mismatch;
        EXPECT_LE(r.worst_slew, 0.0075 + 1e-9) << mismatch << ": at most 0.75 % per second";
    }
}

TEST(AudioRateControl, AnIntegralTermBringsTheFillToTheTarget) {
    const Outcome r = simulate(0.003, 0.05, 180);
    EXPECT_NEAR(r.mean_fill, 180, 4);
    EXPECT_NEAR(r.mean_correction, 0.003, 0.0003);
    EXPECT_EQ(r.underruns + r.overruns, 0u);
}

TEST(AudioRateControl, DeadBand) {
    for (double off_ms : {0.5, -0.5, 1.5, -1.5}) {
        ResamplerState s{};
        const ResamplerConfig c = config(0);
        ASSERT_EQ(audio_resampler_init(&s, &c), RESAMPLER_OK);
        const u32 frames = (u32)std::lround((180 + off_ms) * IN_RATE / 1000) + 15;   // read starts at 15
        std::vector<s16> in(2 * frames, 1);
        audio_resampler_write(&s, in.data(), frames);
        audio_resampler_control(&s, PULL);
        if (std::fabs(off_ms) < 1) EXPECT_EQ(s.smoothed, 0.0) << off_ms << " ms is within the dead band";
        else EXPECT_NE(s.smoothed, 0.0) << off_ms;
        EXPECT_EQ(s.smoothed > 0, off_ms > 1);
        audio_resampler_free(&s);
    }
}

TEST(AudioRateControl, LimitsHoldWhateverTheFill) {
    ResamplerState s{};
    const ResamplerConfig c = config(0.5);   // an integral that would run away
    ASSERT_EQ(audio_resampler_init(&s, &c), RESAMPLER_OK);
    double t = 0;
    for (int k = 0; k < 200; ++k) {   // four seconds with an empty ring
        const double before = s.applied;
        audio_resampler_control(&s, PULL);
        t += PULL / OUT_RATE;
        ASSERT_LE(std::fabs(s.applied - before), 0.0075 * PULL / OUT_RATE + 1e-12);
        ASSERT_GE(s.applied, -0.005);
        ASSERT_GE(s.integral, -0.005);
    }
    EXPECT_DOUBLE_EQ(s.applied, -0.005);
    EXPECT_DOUBLE_EQ(s.step, 0.995 * IN_RATE / OUT_RATE);
    // Now a full ring: the correction turns round at the slew rate.
    std::vector<s16> in(2 * s.capacity, 0);
    audio_resampler_write(&s, in.data(), s.capacity);
    for (int k = 0; k < 200; ++k) {
        const double before = s.applied;
        audio_resampler_control(&s, PULL);
        ASSERT_LE(std::fabs(s.applied - before), 0.0075 * PULL / OUT_RATE + 1e-12);
        ASSERT_LE(s.applied, 0.005);
    }
    EXPECT_DOUBLE_EQ(s.applied, 0.005);
    audio_resampler_free(&s);
}

}  // namespace
