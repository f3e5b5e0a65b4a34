// CPU cost the HD-texture mode adds to batching a textured triangle on the
// OpenGL path, with the GL draws stubbed (the flush hands its vertices to a
// sink) and a replacement lookup that always misses, the common case: a
// frame of 4,000 triangles in the mode timed beside the same frame of
// plain textured batching. Aim: under 300 ns per triangle on top of the
// plain cost.
#include <benchmark/benchmark.h>

#include "bench/bench_ratio.h"
#include "gpu/renderer/hd_port.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/draw/gl_textured_batcher.h"
#include "render_gl/hd/gl_hd_textures.h"

namespace {
const TexturedVertex* s_seen = nullptr;
void sink(const GlTexturedKey&, const TexturedVertex* v, i32) { s_seen = v; }
u32 s_lookups = 0;

const float k_grey[9] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};

void triangle(i32 i) {
    const i32 x = (i * 37) % 880, y = (i * 11) & 511;
    const i32 xs[3] = {x, x + 20, x + 5}, ys[3] = {y, y + 3, y + 17};
    const i32 us[3] = {i & 63, (i + 20) & 255, (i + 5) & 255}, vs[3] = {0, 3, 17};
    gl_batch_textured_polygon(xs, ys, us, vs, k_grey, 15, 960, 480, false, -1, nullptr);
}

double frame(bool hd) {
    set_hd_texture_mode(hd ? 1 : 0);
    const double t0 = bench_thread_seconds();
    for (i32 i = 0; i < 4000; ++i) triangle(i);
    gl_flush_textured_batch();
    return bench_thread_seconds() - t0;
}

void BM_GlHdTexturedFrame(benchmark::State& state) {
    HdTrackerPort port{};
    port.lookup_replacement = [](u32, u32, u32, const UvBox*, u32, int, HdReplacement*) {
        ++s_lookups;
        return 0;
    };
    port.release_replacement = [](HdReplacement* r) { *r = HdReplacement{}; };
    hd_install_port(&port);
    gl_draw_state_reset();
    gl_textured_batch_set_sink(sink);
    BenchBest best;
    bool hd_first = false;
    for (auto _ : state) {
        // Each goes first every other time: neither profits from the other's caches.
        hd_first = !hd_first;
        const double first = frame(hd_first);
        const double second = frame(!hd_first);
        best.note(hd_first ? first : second, hd_first ? second : first);
    }
    set_hd_texture_mode(0);
    gl_textured_batch_set_sink(nullptr);
    hd_install_port(nullptr);
    benchmark::DoNotOptimize(s_seen);
    benchmark::DoNotOptimize(s_lookups);
    state.counters["hd_ns_per_triangle"] = best.subject * 1e9 / 4000.0;
    state.counters["plain_ns_per_triangle"] = best.reference * 1e9 / 4000.0;
    state.counters["added_ns_per_triangle"] = (best.subject - best.reference) * 1e9 / 4000.0;
    state.counters["ratio"] = best.ratio();
}
}  // namespace

BENCHMARK(BM_GlHdTexturedFrame)->Unit(benchmark::kMicrosecond);
