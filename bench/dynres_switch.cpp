// The dynamic-resolution level switch on SDL's offscreen driver (EGL, Mesa's
// llvmpipe at OpenGL 3.3), the pipeline started at 4x with no native-wide
// surfaces: one iteration switches 4 -> 2 -> 4 with the GPU's work finished
// after each switch, over a VRAM image uploaded whole (a 320x240 display at
// the origin and an off-screen drawing area, both carried over). The
// reference is one full-surface pass at 4x in the same run: the 4x surface
// blitted into a texture of its size. Aim: under 20 ms a switch.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "app/host/host_window.h"
#include "bench/bench_gl.h"
#include "bench/bench_ratio.h"
#include "gpu/commands/gpu.h"
#include "gpu/renderer/renderer.h"
#include "platform/switches.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_backend.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/gl_pipeline.h"
#include "render_gl/surfaces/gl_dynres.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_coherence.h"

namespace {
// The whole VRAM through the data port, a shown 320x240 display and an
// off-screen drawing area.
void fill_vram() {
    for (u32 w : {0xA0000000u, 0u, 512u << 16 | 1024u}) gpu_write_gp0(w);
    for (u32 i = 0; i < 1024 * 512 / 2; ++i) gpu_write_gp0(i * 2654435761u);
    for (u32 w : {0x03000000u, 0x05000000u, 0x06C60260u, 0x07040010u, 0x08000001u}) gpu_write_gp1(w);
    for (u32 w : {0xE3000000u | 256u << 10 | 512u, 0xE4000000u | 511u << 10 | 767u}) gpu_write_gp0(w);
}

void BM_DynresSwitch4To2To4(benchmark::State& state) {
    SDL_Window* window = bench_open_gl_window();
    gl_dynres.enabled = 1;
    gl_set_scale(4);
    if (!window || !bench_gl_start_quietly(window) || gl_scale.dynres_levels != 4) {
        state.SkipWithError("the pipeline did not start at 4x with dynamic resolution");
        gl_shutdown();
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    renderer_use_backend(gl_direct_backend(), RENDERER_OPENGL);
    gpu_power_on();
    fill_vram();
    gl_upload_cpu_writes();
    if (std::getenv("CORVANE_BENCH_DYNRES_PHASES")) runtime_switches.dynres_timing = true;
    // The programs' first use compiles their shader variants.
    dynres_switch_level(2);
    dynres_switch_level(4);
    gl.Finish();

    const GLuint copy = gl_create_texture(GL_RGBA8, 4096, 2048, GL_RGBA, GL_UNSIGNED_BYTE);
    GLuint copy_fbo = 0;
    gl_create_framebuffer(&copy_fbo, copy, 0);
    BenchBest best;
    for (auto _ : state) {
        double t0 = bench_wall_seconds();
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, gl_surfaces.vram_fbo);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, copy_fbo);
        gl.BlitFramebuffer(0, 0, 4096, 2048, 0, 0, 4096, 2048, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.Finish();
        const double reference = bench_wall_seconds() - t0;

        t0 = bench_wall_seconds();
        dynres_switch_level(2);
        gl.Finish();
        dynres_switch_level(4);
        gl.Finish();
        const double pair = bench_wall_seconds() - t0;
        best.note(pair / 2.0, reference);
    }
    // One more step down with the phases timed (each ends with glFinish).
    runtime_switches.dynres_timing = true;
    gl_dynres.timing = -1;
    std::fflush(stdout);
    dynres_switch_level(2);
    std::fflush(stdout);
    runtime_switches.dynres_timing = false;
    DynresSwitchStats s{};
    gl_dynres_copy_counters(&s);
    if (s.rects != 2) state.SkipWithError("the display and the drawing area were not carried");
    state.counters["down_prep_ms"] = s.last_prep_ms;
    state.counters["down_seed_ms"] = s.last_seed_ms;
    state.counters["down_rects_ms"] = s.last_rects_ms;
    state.counters["switch_ms"] = best.subject * 1e3;
    state.counters["full_pass_4x_ms"] = best.reference * 1e3;
    state.counters["ratio"] = best.ratio();
    gl.DeleteFramebuffers(1, &copy_fbo);
    gl.DeleteTextures(1, &copy);
    renderer_use_backend(nullptr, RENDERER_SOFTWARE);
    gl_shutdown();
    gl_dynres.enabled = 0;
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
}  // namespace

BENCHMARK(BM_DynresSwitch4To2To4)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
