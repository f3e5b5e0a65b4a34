// The render thread executing one recorded frame of 4,000 textured
// triangles, each with its op 38 geometry record, with frame generation's
// journalling on against off (aim: under 10 % more). The triangles go
// through the textured batcher as the direct table sends them, with the GL
// draws stubbed (the flush hands its vertices to a sink). Both sides run
// in every iteration; the ratio of their fastest times is the figure.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "gpu/renderer/renderer.h"
#include "present/framegen/framegen_control.h"
#include "present/framegen/framegen_journal.h"
#include "present/framegen/framegen_plan.h"
#include "present/present_frame.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/draw/gl_textured_batcher.h"
#include "render_gl/ring/gl_executor.h"
#include "render_gl/ring/gl_recording.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/ring/gl_ring_ops.h"

namespace {
// Each triangle adds two ring records to a frame, its geometry and its draw, so a frame holds
// 8,000 of them plus the draw area and the present.
constexpr u32 k_triangles = 4000;

// A recorded frame: records back to back as the ring holds them.
struct Frame {
    std::vector<u8> bytes;
    // Appends a header and its payload and rounds the total up to a multiple of 16, so the next
    // header starts at a 16-byte step from the buffer's start. The padding is zero because resize
    // clears new bytes. Growing may move the buffer, so an offset is kept across it, not a
    // pointer.
    void add(s16 op, const std::vector<u32>& words) {
        RenderRingRecord h{};
        h.opcode = op;
        h.payload_bytes = (u32)(words.size() * 4);
        h.size = (u32)((sizeof h + h.payload_bytes + 15) & ~15u);
        const size_t at = bytes.size();
        bytes.resize(at + h.size);
        std::memcpy(&bytes[at], &h, sizeof h);
        std::memcpy(&bytes[at + sizeof h], words.data(), h.payload_bytes);
    }
    // Steps by the size stored in each header, which therefore has to cover header, payload and
    // padding, as add writes it.
    void run() const {
        for (size_t at = 0; at < bytes.size();) {
            const auto* h = reinterpret_cast<const RenderRingRecord*>(&bytes[at]);
            gl_execute_ring_record(0, h, &bytes[at] + sizeof *h);
            at += h->size;
        }
    }
};

// y is the top row of the frame's 320x240 area. Triangle i = 301 lands at x = 1, ty = y + 1, and
// the last, 3999, at x = 99, ty = y + 13; with legs of 10 pixels they all stay inside the draw
// area.
Frame make_frame(u32 y) {
    Frame f;
    f.add(GL_OP_DRAW_AREA, {0, y, 319, y + 239});
    for (u32 i = 0; i < k_triangles; ++i) {
        const u32 x = i % 300, ty = y + (i / 300) % 220;
        // The geometry record goes ahead of its triangle and repeats the same three screen
        // corners.
        f.add(GL_OP_FRAMEGEN_GEOMETRY, {i + 1, i + 2, i + 3, x, ty, x + 10, ty, x, ty + 10, 1, 2, 300, 11, 2, 300, 1,
                                        12, 300, 260, 260, 260});
        // Three corners of x, y, u, v, then clut x 0, clut y 480 and page 5.
        f.add(GL_OP_TEXTURED_TRIANGLE, {x, ty, 0, 0, x + 10, ty, 16, 0, x, ty + 10, 0, 16, 0, 480, 5});
    }
    std::vector<u32> present(20, 0);
    present[11] = 0, present[12] = y, present[13] = 320, present[14] = 240, present[19] = 6;
    f.add(GL_OP_PRESENT_OVERSIZE, present);
    return f;
}

const TexturedVertex* s_seen = nullptr;
void sink(const GlTexturedKey&, const TexturedVertex* v, i32) { s_seen = v; }
const float k_grey[9] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};

RendererBackend stub_table() {
    // Value initialisation leaves the other operations null, so the frames keep to the two set
    // here.
    RendererBackend t{};
    t.name = "batcher";
    t.set_draw_area = [](i32, i32, i32, i32) {};
    t.draw_textured_triangle = [](i32 x0, i32 y0, u32 u0, u32 v0, i32 x1, i32 y1, u32 u1, u32 v1, i32 x2, i32 y2,
                                  u32 u2, u32 v2, u32 clut_x, u32 clut_y, u32 page) {
        const i32 xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        const i32 us[3] = {(i32)u0, (i32)u1, (i32)u2}, vs[3] = {(i32)v0, (i32)v1, (i32)v2};
        gl_batch_textured_polygon(xs, ys, us, vs, k_grey, page, clut_x, clut_y, false, -1, nullptr);
    };
    return t;
}

void BM_JournalOnVsOff(benchmark::State& state) {
    static const RendererBackend stub = stub_table();
    gl_ring_set_direct_table(&stub);
    static const GlRingPresentHooks hooks = {nullptr, [](s16, const u8*, u32) { gl_flush_textured_batch(); },
                                             nullptr, nullptr, framegen_journal_observe, framegen_plan_at_present, nullptr};
    gl_draw_state_reset();
    gl_textured_batch_set_sink(sink);
    gl_ring_install_present_hooks(&hooks);
    // Iterations alternate between the two areas, while both sides of one iteration replay the
    // same frame.
    const Frame frames[2] = {make_frame(0), make_frame(240)};
    BenchBest best;
    u32 k = 0;
    for (auto _ : state) {
        const Frame& f = frames[k++ & 1];
        frame_generation(true);
        // The clock is read after the switch, so toggling is not charged to either side.
        double t0 = bench_thread_seconds();
        f.run();
        const double on = bench_thread_seconds() - t0;
        frame_generation(false);
        t0 = bench_thread_seconds();
        f.run();
        const double off = bench_thread_seconds() - t0;
        best.note(on, off);
    }
    state.counters["on_ms"] = best.subject * 1e3;
    state.counters["off_ms"] = best.reference * 1e3;
    state.counters["on_x"] = best.ratio();
    benchmark::DoNotOptimize(s_seen);
    gl_textured_batch_set_sink(nullptr);
    gl_ring_install_present_hooks(nullptr);
    gl_ring_set_direct_table(nullptr);
}
BENCHMARK(BM_JournalOnVsOff)->Unit(benchmark::kMillisecond)->Iterations(200);
}  // namespace
