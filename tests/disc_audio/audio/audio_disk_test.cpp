// The whole output path into a real SDL device: SDL's "disk" driver writes
// what the device plays into a file. A tone the SPU makes from a looping
// ADPCM sine (787.5 Hz) is pumped for about a second and a half; the file
// must carry the tone at its pitch (within 0.1 %) and, once playback
// started, without a gap. Both paths: the pull path resampling to 48,000 Hz,
// and the legacy path queueing the SPU's 44,100 Hz frames as they are.
//
// The disk driver keeps time by sleeping, which on a busy machine runs
// late by several percent, more than the rate controller may correct (its
// own tests cover clock drift). So the guest clock here follows what the
// device has played, plus a lead: the queue or ring stays at its target and
// the pitch depends on the resampling alone.
#include <SDL.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "app/host/host_audio.h"
#include "app/options/run_options.h"
#include "core/time/clock.h"
#include "disc_audio/audio/audio_host.h"
#include "platform/env.h"
#include "platform/host_clock.h"
#include "tests/disc_audio/spu_support.h"
#include "tests/support/test_paths.h"

namespace {

using namespace spu_test;

constexpr double TONE_HZ = 44100.0 * 0x0800 / 4096 / 28;   // one block per period at pitch 0x800

void start_tone(void) {
    reset();
    std::vector<int> nib(28);
    for (int i = 0; i < 28; ++i) nib[i] = (int)std::lround(7 * std::sin(i * 2 * M_PI / 28));
    upload(0x1000, block(0x00, BLOCK_LOOP_START | BLOCK_END | BLOCK_REPEAT, nib));
    voice_setup(0, 0x2000, 0x2000, 0x0800, 0x1000, ADSR1_FULL, ADSR2_HOLD);
    wr(MAIN_VOL_L, 0x3FFF);
    wr(MAIN_VOL_R, 0x3FFF);
    wr(SPUCNT, ENABLE);
    wr(KEY_ON, 1);
}

// Seconds of the SPU's output the device has played so far: on the pull
// path how far the resampler has read, on the legacy path what left the
// queue.
double played_seconds(bool legacy) {
    if (!legacy) {
        audio_lock_stream();
        const double read = audio_output_resampler()->read - (audio_output_resampler()->half - 1);
        audio_unlock_stream();
        return read / 44100.0;
    }
    AudioMeterSnapshot m;
    audio_snapshot_meters(&m);
    return (m.meter[AUDIO_METER_HOST].frames - audio_get_queued_bytes() / 4) / 44100.0;
}

// Pumps for `seconds` of host time with the guest clock `lead` seconds
// ahead of what the device played, moving at most 40 ms per pump.
void play(double seconds, double lead, bool legacy) {
    const u64 t0 = clock_host_nanoseconds();
    double guest = 0;
    while ((clock_host_nanoseconds() - t0) * 1e-9 < seconds) {
        const double target = played_seconds(legacy) + lead;
        while (guest < target) {
            guest = std::min(target, guest + 0.04);
            cycle_counter = (u64)(guest * CLOCK_CYCLES_PER_SECOND);
            audio_pump(0);
        }
        clock_sleep_ms(4);
    }
}

std::vector<s16> read_left(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<u8> raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<s16> left;
    for (size_t i = 0; i + 3 < raw.size(); i += 4) left.push_back((s16)(raw[i] | raw[i + 1] << 8));
    return left;
}

double crossing_frequency(const std::vector<s16>& x, size_t from, size_t to, double rate) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = (double)(i - 1) + (double)-x[i - 1] / (double)(x[i] - x[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

class AudioDisk : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        while (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        path_ = test_temp_dir(GetParam() ? "audio_disk_legacy" : "audio_disk_pull") + "/out.raw";
        env_set("SDL_AUDIODRIVER", "disk");
        env_set("SDL_DISKAUDIOFILE", path_.c_str());
        env_unset("SDL_DISKAUDIODELAY");
        if (GetParam()) env_set("CORVANE_AUDIO_LEGACY", "1");
        else env_unset("CORVANE_AUDIO_LEGACY");
        audio_reread_legacy_setting();
        audio_pump_reset();
    }
    void TearDown() override {
        host_audio_stop();
        while (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        env_set("SDL_AUDIODRIVER", "dummy");
        env_unset("CORVANE_AUDIO_LEGACY");
        audio_reread_legacy_setting();
        spu_reset();
        clock_fixture_reset();
    }
    std::string path_;
};

TEST_P(AudioDisk, ToneComesOutAtItsPitchWithoutGaps) {
    const bool legacy = GetParam();
    start_tone();
    // The pull path holds its ring at the 180 ms target; the legacy queue
    // is kept 150 ms ahead (it counts as backed up above 200 ms).
    const double rate = legacy ? 44100 : 48000;
    RunOptions o;
    o.audio_frequency = 48000;
    o.audio_buffer_ms = 180;
    host_audio_start(o);   // the program's own start-up
    ASSERT_TRUE(host_audio_stream_open()) << SDL_GetError();
    host_audio_register();
    play(1.6, legacy ? 0.15 : 0.1805, legacy);
    ResamplerStats stats{};
    audio_get_output_stats(&stats);
    host_audio_stop();   // closes the file while frames are still waiting

    const std::vector<s16> x = read_left(path_);
    size_t start = 0;
    while (start < x.size() && std::abs(x[start]) < 1000) ++start;
    ASSERT_LT(start + (size_t)(0.5 * rate), x.size()) << "less than half a second of sound in " << x.size();
    const size_t from = start + (size_t)(0.02 * rate), to = x.size();
    const double hz = crossing_frequency(x, from, to, rate);
    EXPECT_NEAR(hz, TONE_HZ, TONE_HZ * 0.001) << "over " << (to - from) / rate << " s";

    // No gap: every 5 ms carries the tone at its level.
    s16 peak = 0;
    for (size_t i = from; i < to; ++i) peak = std::max<s16>(peak, (s16)std::abs(x[i]));
    const size_t window = (size_t)(0.005 * rate);
    for (size_t w = from; w + window <= to; w += window) {
        s16 p = 0;
        for (size_t i = w; i < w + window; ++i) p = std::max<s16>(p, (s16)std::abs(x[i]));
        ASSERT_GT(p, peak / 2) << "a gap at " << (w - start) / rate << " s after the sound began";
    }
    if (!legacy) EXPECT_EQ(stats.underruns, 0u);
    else EXPECT_EQ(audio_legacy_underruns(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Paths, AudioDisk, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Legacy" : "Pull"; });

}  // namespace
