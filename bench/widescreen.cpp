// The widescreen queries that primitive set-up asks per primitive: the
// margin, game mode and the native-4:3 frame (aim: under 5 ns each), in
// the three modes at 16:9 with a 320-column display, in game mode by
// full_2d (second argument 0) or by a recent sprite tag (1: the longest
// path, through the 3D-activity latch).
#include <benchmark/benchmark.h>

#include "gpu/commands/gpu.h"
#include "gpu/widescreen/widescreen.h"

namespace {

void prepare(const benchmark::State& state) {
    gpu_power_on();
    gpu_write_gp1(0x08000001);   // 320 columns
    gpu_write_gp1(0x03000000);   // display on
    ws_set_full_2d(state.range(1) == 0);
    ws_configure(16, 9, 0, false, (i32)state.range(0));
    ws_note_sprite_tag();
}

void BM_Margin(benchmark::State& state) {
    prepare(state);
    for (auto _ : state) benchmark::DoNotOptimize(ws_get_margin());
}
BENCHMARK(BM_Margin)->ArgsProduct({{0, 1, 2}, {0, 1}});

void BM_GameMode(benchmark::State& state) {
    prepare(state);
    for (auto _ : state) benchmark::DoNotOptimize(ws_is_game_mode());
}
BENCHMARK(BM_GameMode)->ArgsProduct({{0, 1, 2}, {0, 1}});

void BM_Native43Frame(benchmark::State& state) {
    prepare(state);
    for (auto _ : state) benchmark::DoNotOptimize(ws_is_native_43_frame());
}
BENCHMARK(BM_Native43Frame)->ArgsProduct({{0, 1, 2}, {0, 1}});

}  // namespace
