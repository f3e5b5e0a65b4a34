// CPU cost of batching textured triangles on the OpenGL textured path with
// the GL draws stubbed (the flush hands its vertices to a sink): one
// triangle at a time, and a frame of 4,000 triangles, timed beside a
// reference that copies the same vertices with memcpy. Aim: under 150 ns
// per triangle. And what the HD-texture mode adds, with a replacement
// lookup that always misses (the common case): the frame in the mode timed
// beside the same frame of plain batching. Aim: under 300 ns per triangle
// on top of the plain cost.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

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

// Drawn left of the 4-bit page at x 960 and its CLUT there, so that no
// triangle samples what an earlier one drew.
void triangle(i32 i) {
    const i32 x = (i * 37) % 880, y = (i * 11) & 511;
    const i32 xs[3] = {x, x + 20, x + 5}, ys[3] = {y, y + 3, y + 17};
    const i32 us[3] = {i & 63, (i + 20) & 255, (i + 5) & 255}, vs[3] = {0, 3, 17};
    gl_batch_textured_polygon(xs, ys, us, vs, k_grey, 15, 960, 480, false, -1, nullptr);
}

void BM_GlBatchTexturedTriangle(benchmark::State& state) {
    gl_draw_state_reset();
    gl_textured_batch_set_sink(sink);
    i32 i = 0;
    for (auto _ : state) triangle(i++);
    gl_flush_textured_batch();
    benchmark::DoNotOptimize(s_seen);
    gl_textured_batch_set_sink(nullptr);
    state.counters["ns_per_triangle"] = benchmark::Counter((double)state.iterations(),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GlBatchTexturedFrame(benchmark::State& state) {
    gl_draw_state_reset();
    gl_textured_batch_set_sink(sink);
    std::vector<TexturedVertex> copy(4000 * 3), from(4000 * 3);
    BenchBest best;
    for (auto _ : state) {
        double t0 = bench_thread_seconds();
        for (i32 i = 0; i < 4000; ++i) triangle(i);
        gl_flush_textured_batch();
        const double subject = bench_thread_seconds() - t0;
        t0 = bench_thread_seconds();
        std::memcpy(copy.data(), from.data(), copy.size() * sizeof(TexturedVertex));
        benchmark::DoNotOptimize(copy.data());
        best.note(subject, bench_thread_seconds() - t0);
    }
    gl_textured_batch_set_sink(nullptr);
    state.counters["ns_per_triangle"] = best.subject * 1e9 / 4000.0;
    state.counters["frame_ms"] = best.subject * 1e3;
    state.counters["memcpy_ms"] = best.reference * 1e3;
    state.counters["ratio"] = best.ratio();
}

// A frame of 4,000 triangles in the HD-texture mode or out of it.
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

BENCHMARK(BM_GlBatchTexturedTriangle);
BENCHMARK(BM_GlBatchTexturedFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlHdTexturedFrame)->Unit(benchmark::kMicrosecond);
