// The post-effect chain and its preset parser.
// BM_BloomChain2x: the built-in bloom preset over a 640x480 present at
// internal scale 2 on SDL's offscreen driver (EGL, Mesa at OpenGL 3.3): the
// mask captured from stencil bit 1 of the 2x VRAM surface (a quarter of the
// display marked) and resampled, the bright pass, three blur pairs and the
// composite onto the window, the GPU finished. Reference in the same run:
// one full-window pass, the 640x480 window copied into a texture. Aim:
// under 4 ms a frame.
// BM_ParseBloomPreset: the built-in bloom text (1,361 bytes, 8 passes)
// parsed with its built-in shaders copied. Reference in the same run: the
// same text split into its tokens on a copy (the lexical minimum). Aim:
// under 50 microseconds.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "bench/bench_gl.h"
#include "bench/bench_ratio.h"
#include "present/effects/pfx_preset.h"
#include "present/effects/post_effects.h"
#include "present/present_setup.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/gl_pipeline.h"
#include "render_gl/surfaces/gl_surfaces.h"

namespace {
void BM_BloomChain2x(benchmark::State& state) {
    SDL_Window* window = bench_open_gl_window();
    gl_set_scale(2);
    if (!window || !bench_gl_start_quietly(window) || gl_scale.effective_scale != 2) {
        state.SkipWithError("the pipeline did not start at 2x");
        gl_shutdown();
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    set_bloom(1.0f);
    // A picture in the window and the bloom sources over VRAM (80, 60)-(240, 180).
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.ClearColor(0.8f, 0.6f, 0.3f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.BindFramebuffer(GL_FRAMEBUFFER, gl_surfaces.vram_fbo);
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(160, 120, 320, 240);
    gl.StencilMask(0xFF);
    gl.ClearStencil(2);
    gl.Clear(GL_STENCIL_BUFFER_BIT);
    gl.Disable(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    auto frame = [] {
        present_set_mask_source(gl_surfaces.vram_fbo, gl_surfaces.vram_color_texture, 1024.0f, 512.0f, 0, 0, 320,
                                240);
        post_effect_chain(1, 1, 0, 0, 640, 480);
        gl.Finish();
    };
    frame();   // programs and targets are made on first use
    const GLuint copy = gl_create_texture(GL_RGBA8, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE);
    BenchBest best;
    for (auto _ : state) {
        double t0 = bench_wall_seconds();
        gl.BindTexture(GL_TEXTURE_2D, copy);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 640, 480);
        gl.Finish();
        const double reference = bench_wall_seconds() - t0;
        t0 = bench_wall_seconds();
        frame();
        best.note(bench_wall_seconds() - t0, reference);
    }
    if (!post_effect_view().mask_valid) state.SkipWithError("no mask was captured");
    state.counters["chain_ms"] = best.subject * 1e3;
    state.counters["window_copy_ms"] = best.reference * 1e3;
    state.counters["ratio"] = best.ratio();
    gl.DeleteTextures(1, &copy);
    post_effect_reset();
    gl_shutdown();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void BM_ParseBloomPreset(benchmark::State& state) {
    const char* text = pfx_builtin_preset("bloom");
    static PostEffectPreset preset;
    char error[256];
    BenchBest best;
    std::string copy;
    for (auto _ : state) {
        double t0 = bench_thread_seconds();
        copy = text;
        size_t tokens = 0;
        char* save = nullptr;
        for (char* t = strtok_r(copy.data(), " \t\r\n", &save); t; t = strtok_r(nullptr, " \t\r\n", &save)) ++tokens;
        benchmark::DoNotOptimize(tokens);
        const double reference = bench_thread_seconds() - t0;
        t0 = bench_thread_seconds();
        const i32 ok = pfx_parse(text, "bloom", pfx_builtin_shader_loader, "", &preset, error, sizeof error);
        pfx_free_preset(&preset);
        best.note(bench_thread_seconds() - t0, reference);
        if (!ok) state.SkipWithError(error);
    }
    state.counters["parse_us"] = best.subject * 1e6;
    state.counters["tokenise_us"] = best.reference * 1e6;
    state.counters["ratio"] = best.ratio();
}
}  // namespace

BENCHMARK(BM_BloomChain2x)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseBloomPreset)->Iterations(2000)->Unit(benchmark::kMicrosecond);
