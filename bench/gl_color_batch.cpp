// CPU cost of batching flat triangles on the OpenGL colour path with the
// GL draws stubbed (the flush hands its vertices to a sink): one triangle
// at a time, and a frame of 4,000 primitives whose blend value changes
// every 50, so the batch flushes on key changes and when full. The
// reference copies the same vertices with memcpy. Aims: under 80 ns per
// triangle and 1 ms per frame.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_color_batcher.h"
#include "render_gl/draw/gl_draw_state.h"

namespace {
const ColorVertex* s_seen = nullptr;
void sink(const GlColorKey&, const ColorVertex* v, i32) { s_seen = v; }

void triangle(i32 i, i32 blend) {
    const i32 x = (i * 37) & 1023, y = (i * 11) & 511;
    const i32 xs[3] = {x, x + 20, x + 5}, ys[3] = {y, y + 3, y + 17};
    const u16 colors[3] = {(u16)i, (u16)i, (u16)i};
    gl_batch_color_polygon(GL_PRIM_TRIANGLES, xs, ys, colors, 3, blend, false);
}

void BM_GlBatchTriangle(benchmark::State& state) {
    gl_draw_state_reset();
    gl_color_batch_set_sink(sink);
    i32 i = 0;
    for (auto _ : state) triangle(i++, -1);
    gl_flush_color_batch();
    benchmark::DoNotOptimize(s_seen);
    gl_color_batch_set_sink(nullptr);
    state.counters["ns_per_triangle"] = benchmark::Counter((double)state.iterations(),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GlBatchFrame(benchmark::State& state) {
    gl_draw_state_reset();
    gl_color_batch_set_sink(sink);
    std::vector<ColorVertex> copy(4000 * 3), from(4000 * 3);
    BenchBest best;
    for (auto _ : state) {
        double t0 = bench_thread_seconds();
        for (i32 i = 0; i < 4000; ++i) triangle(i, (i / 50) % 2 ? 1 : -1);
        gl_flush_color_batch();
        const double subject = bench_thread_seconds() - t0;
        t0 = bench_thread_seconds();
        std::memcpy(copy.data(), from.data(), copy.size() * sizeof(ColorVertex));
        benchmark::DoNotOptimize(copy.data());
        best.note(subject, bench_thread_seconds() - t0);
    }
    gl_color_batch_set_sink(nullptr);
    state.counters["frame_ms"] = best.subject * 1e3;
    state.counters["memcpy_ms"] = best.reference * 1e3;
    state.counters["ratio"] = best.ratio();
}
}  // namespace

BENCHMARK(BM_GlBatchTriangle);
BENCHMARK(BM_GlBatchFrame)->Unit(benchmark::kMicrosecond);
