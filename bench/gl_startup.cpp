// The OpenGL pipeline's start-up at 2x on SDL's offscreen driver (EGL,
// Mesa's llvmpipe at OpenGL 3.3): from the context's creation to "pipeline
// ready", then its shutdown, in every iteration. The reference is the bare
// context on the same window: made current and destroyed. Aim: start-up
// under 300 ms.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "app/host/host_window.h"
#include "bench/bench_gl.h"
#include "bench/bench_ratio.h"
#include "render_gl/gl_pipeline.h"
#include "render_gl/surfaces/gl_surfaces.h"

namespace {
void BM_GlStartup2x(benchmark::State& state) {
    SDL_Window* window = bench_open_gl_window();
    if (!window) {
        state.SkipWithError("no offscreen OpenGL window");
        return;
    }
    BenchBest best;
    double total = 0.0, first = 0.0;
    int runs = 0;
    for (auto _ : state) {
        double t0 = bench_wall_seconds();
        SDL_GLContext bare = SDL_GL_CreateContext(window);
        SDL_GL_MakeCurrent(window, bare);
        SDL_GL_DeleteContext(bare);
        const double reference = bench_wall_seconds() - t0;

        gl_set_scale(2);
        // Start-up's lines go to /dev/null.
        std::fflush(stdout);
        const int saved = dup(1), null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        t0 = bench_wall_seconds();
        const bool ok = gl_startup(window) != 0;
        const double subject = bench_wall_seconds() - t0;
        gl_shutdown();
        std::fflush(stdout);
        if (saved >= 0) dup2(saved, 1);
        for (int fd : {saved, null})
            if (fd >= 0) close(fd);
        if (!ok || gl_scale.effective_scale != 2) {
            state.SkipWithError("the pipeline did not start at 2x");
            break;
        }
        best.note(subject, reference);
        if (runs++ == 0) first = subject;
        total += subject;
    }
    // The first start compiles the programs with a cold driver cache, as a
    // run's one start-up may.
    state.counters["first_startup_ms"] = first * 1e3;
    state.counters["mean_startup_ms"] = runs ? total / runs * 1e3 : 0.0;
    state.counters["startup_ms"] = best.subject * 1e3;
    state.counters["bare_context_ms"] = best.reference * 1e3;
    state.counters["ratio"] = best.ratio();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
}  // namespace

BENCHMARK(BM_GlStartup2x)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
