// One host frame of the frame pump at 1x with the software present path:
// events, pad input, the audio hand-off, the display aspect, the CPU
// picture of the display and its present through SDL's 2D renderer, on
// SDL's dummy video driver (its renderer draws on the CPU). The guest does
// not run, and the pacer's wait is taken out with a clock whose sleeps
// return at once. Aim: under 1 ms a frame.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include "app/frame/frame_pump.h"
#include "app/options/frontend_mode.h"
#include "app/host/host_window.h"
#include "app/frame/pacing.h"
#include "app/options/run_options.h"
#include "app/startup/startup_values.h"
#include "devices/mdec.h"
#include "gpu/commands/gpu.h"
#include "gpu/renderer/renderer.h"
#include "present/present_pacer.h"

namespace {
u64 g_now = 1;
u64 instant_now() { return g_now += 100000; }   // every read 0.1 ms later
void instant_sleep(u32 ms) { g_now += (u64)ms * 1000000; }

// GP1(08) for a 320 x 240 or 640 x 480 display, 15- or 24-bit.
void display_mode(bool wide, bool depth24) {
    gpu_write_gp1(0x08000000 | (wide ? 3 | 1 << 2 | 1 << 5 : 1) | (depth24 ? 1 << 4 : 0));
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x03000000);
}

void pump_frames(benchmark::State& state, bool wide, bool depth24) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
    host_set_frontend_mode(FrontendMode{});
    host_run_options() = RunOptions();
    host_run_options().renderer = RENDERER_SOFTWARE;
    host_set_game_window(window);
    host_reset_frame_state();
    pacing_reset();
    const PresentPacerClock clock = {instant_now, instant_sleep};
    present_pacer_set_clock(&clock);
    renderer_select(RENDERER_SOFTWARE);
    gpu_power_on();
    mdec_reset();
    u16* vram = gpu_get_vram();
    for (u32 i = 0; i < 1024 * 512; ++i) vram[i] = (u16)(i * 2654435761u >> 17);
    display_mode(wide, depth24);
    FramePumpResult r{};
    host_frame_pump(&r);   // the renderer, texture and buffers are made here
    for (auto _ : state) {
        host_frame_pump(&r);
        benchmark::DoNotOptimize(r);
    }
    if (!r.presented) state.SkipWithError("the frame was not presented");
    present_pacer_set_clock(nullptr);
    host_release_present_surfaces();
    host_set_game_window(nullptr);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void BM_PumpFrame320x240(benchmark::State& state) { pump_frames(state, false, false); }
void BM_PumpFrame640x480(benchmark::State& state) { pump_frames(state, true, false); }
void BM_PumpFrame640x480x24(benchmark::State& state) { pump_frames(state, true, true); }
}  // namespace

BENCHMARK(BM_PumpFrame320x240)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PumpFrame640x480)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PumpFrame640x480x24)->Unit(benchmark::kMicrosecond);
