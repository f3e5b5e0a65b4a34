// CPU cost of the wide draw queue for a native-wide frame of 4,000
// primitives with the GL draws stubbed: each primitive's batch (colour
// triangles and textured quads, half of them reaching into the side
// columns) is recorded for the side surface, then the queue is replayed.
// The reference copies the same vertex bytes with memcpy. Aim: under 1 ms
// a frame.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/wide/gl_wide.h"
#include "render_gl/wide/gl_wide_queue.h"

namespace {
u64 s_drawn = 0;
void stub(const WideQueueEntry& e, const float*) { s_drawn += (u64)e.count; }

// A configured side surface (426 columns, 53 extra a side) as the target,
// without GL objects: the stubbed draws never touch them.
void fake_target() {
    gl_wide = GlWideState{};
    for (GlWideSlot& s : gl_wide.slots) s.key = -1;
    gl_wide.width = 426, gl_wide.extra = 53;
    gl_wide.slots[0].framebuffer = 1, gl_wide.slots[0].key = 0;
    gl_wide.target = 1, gl_wide.target_slot = 0, gl_wide.target_key = 0;
}

struct Frame {
    std::vector<ColorVertex> color;
    std::vector<TexturedVertex> textured;
};

Frame make_frame() {
    Frame f;
    f.color.resize(2000 * 3);
    f.textured.resize(2000 * 6);
    for (i32 i = 0; i < 2000; ++i) {
        const float x = (float)((i * 37) % 360 - 20), y = (float)((i * 11) % 230);
        for (i32 k = 0; k < 3; ++k) {
            ColorVertex& v = f.color[(size_t)i * 3 + (size_t)k];
            v = ColorVertex{};
            v.x = x + (float)(k * 9), v.y = y + (float)(k == 2 ? 7 : 0);
        }
        for (i32 k = 0; k < 6; ++k) {
            TexturedVertex& v = f.textured[(size_t)i * 6 + (size_t)k];
            v = TexturedVertex{};
            v.x = x + (float)((k % 2) * 16), v.y = y + (float)((k / 2 % 2) * 16);
        }
    }
    return f;
}

void BM_GlWideQueueFrame(benchmark::State& state) {
    gl_draw_state_reset();
    fake_target();
    gl_wide_set_draw_stub(stub);
    const Frame f = make_frame();
    const size_t bytes = f.color.size() * sizeof(ColorVertex) + f.textured.size() * sizeof(TexturedVertex);
    std::vector<u8> copy(bytes), from(bytes);
    const GlColorKey ck = {-1, 0, 0, 0, 0, false};
    GlTexturedKey tk{};
    tk.semi = -1;
    BenchBest best;
    for (auto _ : state) {
        double t0 = bench_thread_seconds();
        // Batches of 50 primitives, alternating colour and textured.
        for (i32 b = 0; b < 80; ++b) {
            if (b % 2 == 0)
                gl_wide_replicate_color(&ck, f.color.data() + (size_t)(b / 2) * 150, 150, false);
            else
                gl_wide_replicate_textured(&tk, f.textured.data() + (size_t)(b / 2) * 300, 300);
        }
        gl_flush_wide_queue();
        const double subject = bench_thread_seconds() - t0;
        t0 = bench_thread_seconds();
        std::memcpy(copy.data(), from.data(), bytes);
        benchmark::DoNotOptimize(copy.data());
        best.note(subject, bench_thread_seconds() - t0);
    }
    gl_wide_set_draw_stub(nullptr);
    gl_wide_queue_reset();
    gl_wide = GlWideState{};
    benchmark::DoNotOptimize(s_drawn);
    state.counters["frame_ms"] = best.subject * 1e3;
    state.counters["memcpy_ms"] = best.reference * 1e3;
    state.counters["ratio"] = best.ratio();
}
}  // namespace

BENCHMARK(BM_GlWideQueueFrame)->Unit(benchmark::kMicrosecond);
