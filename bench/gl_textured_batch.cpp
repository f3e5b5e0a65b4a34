// CPU cost of batching textured triangles on the OpenGL textured path with
// the GL draws stubbed (the flush hands its vertices to a sink): one
// triangle at a time, and a frame of 4,000 triangles, timed beside a
// reference that copies the same vertices with memcpy. Aim: under 150 ns
// per triangle.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/draw/gl_textured_batcher.h"

namespace {
const TexturedVertex* s_seen = nullptr;
void sink(const GlTexturedKey&, const TexturedVertex* v, i32) { s_seen = v; }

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
}  // namespace

BENCHMARK(BM_GlBatchTexturedTriangle);
BENCHMARK(BM_GlBatchTexturedFrame)->Unit(benchmark::kMicrosecond);
