// One host frame of the frame pump at 1x with the software present path:
// events, pad input, the audio hand-off, the display aspect, the CPU
// picture of the display and its present through SDL's 2D renderer, on
// SDL's dummy video driver (its renderer draws on the CPU). The guest does
// not run, and the pacer's wait is taken out with a clock whose sleeps
// return at once. Aim: under 1 ms a frame.
//
// Beside it, the same frame at 2x with the OpenGL display present (the
// displayed area drawn from the VRAM surface and swapped) on a 640x480
// window of the X server in DISPLAY (Xvfb, with Mesa's llvmpipe): once with
// a small fill inside the display before each frame, so every present
// draws, and once with the display unchanged, so every present is skipped.
// Aim: under 2 ms a frame.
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
#include "present/path/present_renderer_hooks.h"
#include "present/present_frame.h"
#include "present/present_pacer.h"
#include "render_gl/context/gl_backend.h"
#include "render_gl/context/gl_swap.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/gl_pipeline.h"

#include <cstdlib>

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

// The OpenGL frames: `draw` puts a 16x16 fill inside the display before
// each frame (the guest drew something), else the display stays as it was.
void pump_opengl_frames(benchmark::State& state, bool draw) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("needs an X server in DISPLAY (run under xvfb-run)");
        return;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // Right after the video subsystem was shut down, SDL's first connection
    // to the X server is sometimes refused; a second attempt gets it.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    host_gl_set_attributes();
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    host_set_frontend_mode(FrontendMode{});
    host_run_options() = RunOptions();
    host_run_options().renderer = RENDERER_OPENGL;
    host_run_options().requested_scale = 2;
    host_set_game_window(window);
    host_reset_frame_state();
    pacing_reset();
    const PresentPacerClock clock = {instant_now, instant_sleep};
    present_pacer_set_clock(&clock);
    present_install_renderer_hooks();
    gl_set_scale(2);
    if (!window || gl_startup(window) == 0) {
        state.SkipWithError("the OpenGL pipeline did not start");
    } else {
        set_swap_interval(0);
        renderer_use_backend(gl_direct_backend(), RENDERER_OPENGL);
        host_set_gl_started(true);
        gpu_power_on();
        mdec_reset();
        // The display area's pixels through the data port.
        for (u32 w : {0xA0000000u, 0u, 240u << 16 | 320u}) gpu_write_gp0(w);
        for (u32 i = 0; i < 320 * 240 / 2; ++i) gpu_write_gp0(i * 2654435761u);
        display_mode(false, false);
        FramePumpResult r{};
        host_frame_pump(&r);
        u32 colour = 0;
        for (auto _ : state) {
            if (draw) {
                for (u32 w : {0x02000000u | (colour++ & 0xFFFFFF), 0x00200020u, 0x00100010u}) gpu_write_gp0(w);
            }
            host_frame_pump(&r);
            benchmark::DoNotOptimize(r);
        }
        PresentProbeCounters c{};
        present_probe_take(&c);
        state.counters["drawn"] = benchmark::Counter((double)c.swap, benchmark::Counter::kAvgIterations);
        if (!r.presented) state.SkipWithError("the frame was not presented");
    }
    present_pacer_set_clock(nullptr);
    host_set_gl_started(false);
    gl_shutdown();
    renderer_use_backend(nullptr, RENDERER_SOFTWARE);
    host_release_present_surfaces();
    host_set_game_window(nullptr);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void BM_PumpFrame320x240(benchmark::State& state) { pump_frames(state, false, false); }
void BM_PumpFrameOpenGL2x320x240(benchmark::State& state) { pump_opengl_frames(state, true); }
void BM_PumpFrameOpenGL2xUnchanged(benchmark::State& state) { pump_opengl_frames(state, false); }
void BM_PumpFrame640x480(benchmark::State& state) { pump_frames(state, true, false); }
void BM_PumpFrame640x480x24(benchmark::State& state) { pump_frames(state, true, true); }
}  // namespace

BENCHMARK(BM_PumpFrame320x240)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PumpFrame640x480)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PumpFrame640x480x24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PumpFrameOpenGL2x320x240)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PumpFrameOpenGL2xUnchanged)->Unit(benchmark::kMicrosecond);
