// The blend present of temporal blending on SDL's offscreen driver (EGL,
// Mesa's llvmpipe at OpenGL 3.3): two 640x480 captures of a display at 1x
// mixed into the 640x480 window, the GPU's work finished after each. The
// reference is one present of a single 640x480 image into the same window
// in the same run (present_hold_last of the last picture). Aim: under
// 1.5 ms a present.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "bench/bench_gl.h"
#include "bench/bench_ratio.h"
#include "gpu/commands/gpu.h"
#include "gpu/renderer/renderer.h"
#include "present/blend/present_blend.h"
#include "present/path/present_renderer_hooks.h"
#include "present/present_frame.h"
#include "present/present_setup.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_backend.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/gl_pipeline.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_coherence.h"

namespace {
// Runs f with standard output sent to /dev/null (start-up and the
// presents' log lines).
template <typename F>
auto quietly(F f) {
    std::fflush(stdout);
    const int saved = dup(1), null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    const auto result = f();
    std::fflush(stdout);
    if (saved >= 0) dup2(saved, 1);
    for (int fd : {saved, null})
        if (fd >= 0) close(fd);
    return result;
}

// A 640x480 picture at the origin of VRAM through the data port.
void upload_picture(u32 seed) {
    for (u32 w : {0xA0000000u, 0u, 480u << 16 | 640u}) gpu_write_gp0(w);
    for (u32 i = 0; i < 640 * 480 / 2; ++i) gpu_write_gp0((i + seed) * 2654435761u);
    gl_upload_cpu_writes();
}

void BM_BlendPresent640x480(benchmark::State& state) {
    SDL_Window* window = bench_open_gl_window();
    present_install_renderer_hooks();
    gl_set_scale(1);
    if (!window || !quietly([&] { return gl_startup(window) != 0; })) {
        state.SkipWithError("the pipeline did not start");
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    renderer_use_backend(gl_direct_backend(), RENDERER_OPENGL);
    gpu_power_on();
    quietly([] { return set_interpolation(1, 60.0, 144.0, 59.94, 0); });
    // Two captures; the second is also kept as the last picture.
    for (u32 seed : {1u, 7u}) {
        upload_picture(seed);
        present_blend_capture(gl_surfaces.vram_fbo, 0, 0, 640, 480, false, true, 0);
    }
    present_store_source(gl_surfaces.vram_fbo, 0, 0, 640, 480, true, false);
    const GLuint prev = gl_objects.present_history_textures[0], curr = gl_objects.present_history_textures[1];
    // The programs' first use compiles their shader variants.
    quietly([&] { return present_blend(prev, curr, 0.5f, 0) + present_hold_last(); });
    gl.Finish();

    BenchBest best;
    i32 presented = 0;
    float alpha = 0.0f;
    for (auto _ : state) {
        double t0 = bench_wall_seconds();
        present_hold_last();
        gl.Finish();
        const double reference = bench_wall_seconds() - t0;

        alpha = alpha >= 1.0f ? 0.0f : alpha + 0.25f;
        t0 = bench_wall_seconds();
        presented += present_blend(prev, curr, alpha, 0);
        gl.Finish();
        best.note(bench_wall_seconds() - t0, reference);
    }
    if (presented != (i32)state.iterations()) state.SkipWithError("a blend present was refused");
    state.counters["blend_ms"] = best.subject * 1e3;
    state.counters["single_image_ms"] = best.reference * 1e3;
    state.counters["ratio"] = best.ratio();
    quietly([] { return set_interpolation(0, 0.0, 0.0, 59.94, 0); });
    renderer_use_backend(nullptr, RENDERER_SOFTWARE);
    gl_shutdown();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
}  // namespace

BENCHMARK(BM_BlendPresent640x480)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
