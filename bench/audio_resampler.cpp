// Host output resampler: one device callback's worth of work, 1,024 stereo
// frames pulled at 48,000 Hz from SPU frames at 44,100 Hz (32 taps), with
// the 941 input frames that period brings written first, as the pump does.
// Aim: under 50 microseconds per pull.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "disc_audio/audio/audio_resampler.h"

namespace {

constexpr u32 PULL = 1024;
constexpr u32 WRITE = 941;   // 1,024 x 44,100 / 48,000, rounded

void BM_ResamplerPull1024(benchmark::State& state) {
    ResamplerConfig c;
    audio_resampler_default_config(&c);
    c.input_rate = 44100;
    c.output_rate = (double)state.range(0);
    ResamplerState s{};
    if (audio_resampler_init(&s, &c) != RESAMPLER_OK) {
        state.SkipWithError("init failed");
        return;
    }
    std::vector<s16> in(2 * 9000), out(2 * PULL);
    for (u32 i = 0; i < 9000; ++i) in[2 * i] = in[2 * i + 1] = (s16)(12000 * std::sin(i * 0.05));
    audio_resampler_write(&s, in.data(), 9000);   // primed
    const u32 write = (u32)std::lround(PULL * 44100.0 / c.output_rate);
    u32 at = 0;
    for (auto _ : state) {
        audio_resampler_write(&s, in.data() + 2 * at, write);
        at = (at + write) % (9000 - WRITE - 200);
        audio_resampler_pull(&s, out.data(), PULL);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["underruns"] = (double)s.stats.underruns;
    audio_resampler_free(&s);
}

BENCHMARK(BM_ResamplerPull1024)->Arg(48000)->Arg(44100)->Arg(32000)->Unit(benchmark::kMicrosecond);

}  // namespace
