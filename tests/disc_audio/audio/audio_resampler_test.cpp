// The host output's resampler: its configuration checks and ring size, a
// sine through every output rate the settings allow (pitch and level, and
// what lies above the lower Nyquist frequency), silence until primed, the
// fade-out and fade-in around an underrun, and the overrun rule.
#include "disc_audio/audio/audio_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double IN_RATE = 44100;

ResamplerConfig spu_config(double out_rate) {
    ResamplerConfig c;
    audio_resampler_default_config(&c);
    c.input_rate = IN_RATE;
    c.output_rate = out_rate;
    return c;
}

struct Resampler {
    ResamplerState s{};
    ~Resampler() { audio_resampler_free(&s); }
};

// Stereo frames of a sine (left) and the same sine at half level (right).
std::vector<s16> sine(double hz, double amp, u64 first, u32 n) {
    std::vector<s16> f(2 * n);
    for (u32 i = 0; i < n; ++i) {
        const double v = amp * std::sin(2 * M_PI * hz * (double)(first + i) / IN_RATE);
        f[2 * i] = (s16)std::lround(v * 32767);
        f[2 * i + 1] = (s16)std::lround(v * 16383);
    }
    return f;
}

// Feeds `seconds` of a sine 10 ms at a time and pulls the matching output.
std::vector<s16> resample_sine(ResamplerState* s, double hz, double amp, double seconds) {
    std::vector<s16> out;
    u64 written = 0;
    double owed = 0;
    const std::vector<s16> prime = sine(hz, amp, 0, 9000);   // above the 180 ms target
    audio_resampler_write(s, prime.data(), 9000);
    written = 9000;
    for (int block = 0; block < seconds * 100; ++block) {
        const std::vector<s16> in = sine(hz, amp, written, 441);
        audio_resampler_write(s, in.data(), 441);
        written += 441;
        owed += s->config.output_rate / 100;
        const u32 n = (u32)owed;
        owed -= n;
        std::vector<s16> o(2 * n);
        audio_resampler_pull(s, o.data(), n);
        out.insert(out.end(), o.begin(), o.end());
    }
    return out;
}

// Frequency from rising zero crossings of one channel from frame `from` on.
double frequency(const std::vector<s16>& x, int ch, size_t from, double rate) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < x.size() / 2; ++i) {
        const s16 a = x[2 * (i - 1) + ch], b = x[2 * i + ch];
        if (a < 0 && b >= 0) {
            const double t = (double)(i - 1) + (double)-a / (double)(b - a);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

double rms(const std::vector<s16>& x, int ch, size_t from) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < x.size() / 2; ++i, ++n) sum += (double)x[2 * i + ch] * x[2 * i + ch];
    return n ? std::sqrt(sum / n) : 0;
}

TEST(AudioResampler, ConfigurationChecks) {
    struct Case {
        const char* what;
        void (*change)(ResamplerConfig*);
        int want;
    };
    const Case cases[] = {
        {"default", [](ResamplerConfig*) {}, RESAMPLER_OK},
        {"mono", [](ResamplerConfig* c) { c->channels = 1; }, RESAMPLER_OK},
        {"no channels", [](ResamplerConfig* c) { c->channels = 0; }, RESAMPLER_BAD_CHANNELS},
        {"three channels", [](ResamplerConfig* c) { c->channels = 3; }, RESAMPLER_BAD_CHANNELS},
        {"two taps", [](ResamplerConfig* c) { c->taps = 2; }, RESAMPLER_BAD_TAPS},
        {"odd taps", [](ResamplerConfig* c) { c->taps = 31; }, RESAMPLER_BAD_TAPS},
        {"four taps", [](ResamplerConfig* c) { c->taps = 4; }, RESAMPLER_OK},
        {"15 phases", [](ResamplerConfig* c) { c->phases = 15; }, RESAMPLER_BAD_PHASES},
        {"input rate 0", [](ResamplerConfig* c) { c->input_rate = 0; }, RESAMPLER_BAD_RATE},
        {"negative output rate", [](ResamplerConfig* c) { c->output_rate = -48000; }, RESAMPLER_BAD_RATE},
        {"a ring beyond memory", [](ResamplerConfig* c) { c->target_ms = 1e12; }, RESAMPLER_NO_RING},
    };
    for (const Case& k : cases) {
        Resampler r;
        ResamplerConfig c = spu_config(48000);
        k.change(&c);
        EXPECT_EQ(audio_resampler_init(&r.s, &c), k.want) << k.what;
        if (k.want == RESAMPLER_NO_RING) {
            EXPECT_EQ(r.s.bank, nullptr) << "the bank is freed again";
        }
    }
    EXPECT_EQ(audio_resampler_init(nullptr, nullptr), RESAMPLER_NULL);
    Resampler r;
    ResamplerConfig c = spu_config(48000);
    ASSERT_EQ(audio_resampler_init(&r.s, &c), RESAMPLER_OK);
    EXPECT_EQ(r.s.capacity, 12382u) << "280 ms at 44,100 Hz, plus the taps and two";
    EXPECT_EQ(r.s.half, 16);
    EXPECT_DOUBLE_EQ(r.s.read, 15.0);
    EXPECT_DOUBLE_EQ(r.s.step, 44100.0 / 48000.0);
    c.target_ms = 300;
    ASSERT_EQ(audio_resampler_init(&r.s, &c), RESAMPLER_OK) << "again on the same state";
    EXPECT_EQ(r.s.capacity, (u32)(340 * 44.1) + 34);
    for (i32 p = 0; p < c.phases; ++p) {
        double sum = 0;
        for (i32 k = 0; k < c.taps; ++k) sum += r.s.bank[p * c.taps + k];
        EXPECT_NEAR(sum, 1.0, 1e-5) << "phase " << p << " passes DC unchanged";
    }
}

TEST(AudioResampler, SinePitchAndLevelAtEveryOutputRate) {
    for (double out_rate : {32000.0, 32040.0, 44100.0, 48000.0}) {
        Resampler r;
        ResamplerConfig c = spu_config(out_rate);
        c.max_correction = 0;   // the pure ratio
        ASSERT_EQ(audio_resampler_init(&r.s, &c), RESAMPLER_OK);
        const std::vector<s16> out = resample_sine(&r.s, 997.0, 0.5, 1.0);
        const size_t settled = (size_t)(0.02 * out_rate);   // past the 3 ms fade-in
        EXPECT_NEAR(frequency(out, 0, settled, out_rate), 997.0, 997.0 * 0.0005) << out_rate;
        EXPECT_NEAR(frequency(out, 1, settled, out_rate), 997.0, 997.0 * 0.0005) << out_rate;
        EXPECT_NEAR(rms(out, 0, settled), 0.5 * 32767 / std::sqrt(2.0), 0.01 * 11585) << out_rate;
        EXPECT_NEAR(rms(out, 1, settled), 0.5 * 16383 / std::sqrt(2.0), 0.01 * 5792) << out_rate;
        EXPECT_EQ(r.s.stats.underruns, 0u);
        EXPECT_EQ(r.s.stats.overruns, 0u);
    }
}

// The program's own cadence with the rate controller on: the guest writes
// a VBlank of frames at a time (59.94 Hz), the device pulls `pull` frames
// at a time, both exactly on time, from an empty ring. Such a steady
// stream at a steady consumer needs no correction, and the controller must
// not invent one from the priming or the chunk sizes: the tone keeps its
// pitch within 0.1 % from the first second on.
TEST(AudioResampler, ASteadyStreamAtASteadyConsumerKeepsItsPitch) {
    for (u32 pull : {512u, 1024u, 4096u}) {
        Resampler r;
        ResamplerConfig c = spu_config(48000);
        ASSERT_EQ(audio_resampler_init(&r.s, &c), RESAMPLER_OK);
        std::vector<s16> out;
        u64 written = 0;
        double next_write = 0, next_pull = 0;
        const double vblank = 1 / 59.94;
        while (next_pull < 4.0) {
            if (next_write <= next_pull) {
                const u32 n = (u32)(IN_RATE * (next_write + vblank)) - (u32)written;
                const std::vector<s16> in = sine(787.5, 0.5, written, n);
                audio_resampler_write(&r.s, in.data(), n);
                written += n;
                next_write += vblank;
            } else {
                std::vector<s16> o(2 * pull);
                audio_resampler_pull(&r.s, o.data(), pull);
                out.insert(out.end(), o.begin(), o.end());
                next_pull += pull / 48000.0;
            }
        }
        EXPECT_NEAR(frequency(out, 0, 48000, 48000), 787.5, 787.5 * 0.001) << pull << "-frame pulls";
        EXPECT_LT(std::fabs(r.s.applied), 0.001) << pull << "-frame pulls";
        EXPECT_EQ(r.s.stats.underruns, 0u);
        EXPECT_EQ(r.s.stats.overruns, 0u);
    }
}

TEST(AudioResampler, ContentAboveTheOutputNyquistIsRemoved) {
    Resampler r;
    ResamplerConfig c = spu_config(32000);
    c.max_correction = 0;
    ASSERT_EQ(audio_resampler_init(&r.s, &c), RESAMPLER_OK);
    const std::vector<s16> out = resample_sine(&r.s, 19000.0, 0.5, 0.5);
    EXPECT_LT(rms(out, 0, 1000), 0.02 * 11585) << "a 19 kHz tone would alias to 13 kHz";
}

TEST(AudioResampler, SilentUntilPrimed) {
    Resampler r;
    ResamplerConfig c = spu_config(48000);
    ASSERT_EQ(audio_resampler_init(&r.s, &c), RESAMPLER_OK);
    const std::vector<s16> dc(2 * 7000, 16384);   // 159 ms: below the 180 ms target
    audio_resampler_write(&r.s, dc.data(), 7000);
    std::vector<s16> out(2 * 480);
    audio_resampler_pull(&r.s, out.data(), 480);
    EXPECT_EQ(out, std::vector<s16>(2 * 480, 0));
    EXPECT_FALSE(r.s.primed);
    EXPECT_EQ(r.s.stats.underruns, 0u) << "waiting to prime is not an underrun";
    audio_resampler_write(&r.s, dc.data(), 1000);
    audio_resampler_pull(&r.s, out.data(), 480);
    EXPECT_TRUE(r.s.primed);
    // Fades in from silence over 3 ms (144 frames), one step per frame.
    EXPECT_NEAR(out[0], 16384.0 / 144, 2);
    EXPECT_NEAR(out[2 * 72], 16384.0 * 73 / 144, 2);
    EXPECT_EQ(out[2 * 143], 16384);
    EXPECT_EQ(out[2 * 479], 16384);
}

TEST(AudioResampler, UnderrunFadesOutAndBackIn) {
    Resampler r;
    ResamplerConfig c = spu_config(48000);
    c.max_correction = 0;
    ASSERT_EQ(audio_resampler_init(&r.s, &c), RESAMPLER_OK);
    std::vector<s16> dc(2 * 9000);
    for (u32 i = 0; i < 9000; ++i) dc[2 * i] = dc[2 * i + 1] = (s16)(i < 8000 ? 16384 : -8192);
    audio_resampler_write(&r.s, dc.data(), 9000);
    // 9,000 input frames last about 9,796 output frames.
    std::vector<s16> out(2 * 10000);
    audio_resampler_pull(&r.s, out.data(), 10000);
    size_t last_full = 0;
    for (size_t i = 0; i < 10000; ++i)
        if (out[2 * i] == -8192) last_full = i;
    ASSERT_GT(last_full, 9700u);
    // The held frame fades out, one step per frame, over 144 frames.
    for (size_t k = 1; k <= 144 && last_full + k < 10000; ++k)
        EXPECT_NEAR(out[2 * (last_full + k)], -8192.0 * (144.0 - k) / 144.0, 2.0) << k;
    if (last_full + 145 < 10000) {
        EXPECT_EQ(out[2 * (last_full + 145)], 0);
    }
    EXPECT_GT(r.s.stats.underruns, 0u);
    const u64 underruns = r.s.stats.underruns;

    // Frames arrive again: it plays them, fading back in.
    std::vector<s16> more(2 * 2000, 12000);
    audio_resampler_write(&r.s, more.data(), 2000);
    std::vector<s16> back(2 * 400);
    audio_resampler_pull(&r.s, back.data(), 400);
    EXPECT_EQ(r.s.stats.underruns, underruns);
    EXPECT_LT(std::abs(back[0]), 200);
    EXPECT_NEAR(back[2 * 72], 12000.0 * 73 / 144, 2);
    EXPECT_EQ(back[2 * 399], 12000);
}

TEST(AudioResampler, AFullRingDropsItsOldestFrames) {
    Resampler r;
    ResamplerConfig c = spu_config(48000);
    ASSERT_EQ(audio_resampler_init(&r.s, &c), RESAMPLER_OK);
    std::vector<s16> ramp(2 * 13000);
    for (u32 i = 0; i < 13000; ++i) ramp[2 * i] = ramp[2 * i + 1] = (s16)i;
    audio_resampler_write(&r.s, ramp.data(), 13000);
    EXPECT_EQ(r.s.write, 13000u);
    EXPECT_DOUBLE_EQ((double)r.s.write - r.s.read, r.s.capacity - 1.0);
    EXPECT_EQ(r.s.stats.overruns, 13000u - (r.s.capacity - 1 + 15)) << "read starts at 15";
    EXPECT_NEAR(audio_resampler_latency_ms(&r.s), (r.s.capacity - 1) * 1000.0 / 44100, 1e-9);
}

}  // namespace
