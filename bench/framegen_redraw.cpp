// The journal redraw of one in-between frame: a real frame of 4,000
// textured triangles (sub-pixel positions, a state change every 50 of
// them) replayed in plain mode through a direct table whose drawing
// operations do nothing, so only the replay itself is timed (aim: under
// 1 ms). Reference in the same run: copying the journal's command bytes
// once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "gpu/renderer/renderer.h"
#include "present/framegen/framegen_journal.h"
#include "present/framegen/framegen_plan.h"
#include "present/framegen/framegen_redraw.h"
#include "render_gl/ring/gl_recording.h"
#include "render_gl/ring/gl_ring_ops.h"

namespace {

constexpr u32 PRIMS = 4000;

// Reset before each replay, so the reported count is that of the last iteration alone.
u64 g_draws = 0;

RendererBackend stub_table() {
    RendererBackend t{};
    t.name = "stub";
    // State setters do nothing and drawing operations only count, which keeps the cost of real
    // drawing out of the measured time.
    t.set_semi_transparency = [](bool, u32) {};
    t.set_mask_bits = [](bool, bool) {};
    t.set_texture_window = [](u32) {};
    t.set_texture_color = [](u8, u8, u8, bool) {};
    t.set_precise_vertices = [](bool, i32, i32, i32, i32, i32, i32) {};
    t.set_perspective_w = [](bool, f32, f32, f32) -> i32 { return 1; };
    t.set_vertex_depths = [](bool, f32, f32, f32) {};
    t.set_dither = [](bool) {};
    t.fill_rect = [](i32, i32, i32, i32, u16) { ++g_draws; };
    t.draw_flat_triangle = [](i32, i32, i32, i32, i32, i32, u16) { ++g_draws; };
    t.draw_shaded_triangle = [](i32, i32, u16, i32, i32, u16, i32, i32, u16) { ++g_draws; };
    t.draw_textured_triangle = [](i32, i32, u32, u32, i32, i32, u32, u32, i32, i32, u32, u32, u32, u32, u32) {
        ++g_draws;
    };
    t.draw_textured_shaded_triangle = [](i32, i32, u32, u32, u32, i32, i32, u32, u32, u32, i32, i32, u32, u32, u32,
                                         u32, u32, u32, bool) { ++g_draws; };
    t.draw_flat_rect = [](i32, i32, i32, i32, u16) { ++g_draws; };
    t.draw_textured_rect = [](i32, i32, i32, i32, u32, u32, u32, u32, u32) { ++g_draws; };
    t.draw_scaled_textured_rect = [](i32, i32, i32, i32, i32, i32, i32, i32, u32, u32, u32) { ++g_draws; };
    t.draw_flat_line = [](i32, i32, i32, i32, u16) { ++g_draws; };
    t.draw_shaded_line = [](i32, i32, u16, i32, i32, u16) { ++g_draws; };
    t.set_draw_area = [](i32, i32, i32, i32) {};
    t.set_draw_offset = [](i32, i32) {};
    t.set_wide_window = [](bool, i32, i32, i32) {};
    t.end_wide_target = []() {};
    return t;
}

// Appends one command: a 16-bit op, a 16-bit 1, the payload's byte count, then the payload, 8
// bytes of header in all. record is the index of the command's vertex record, or -1 for a state
// command that has none.
void add(FramegenJournal* j, s16 op, const std::vector<u32>& words, i32 record) {
    const u32 bytes = (u32)(words.size() * 4);
    if (j->used + 8 + bytes > j->capacity) {
        // Grows to twice what is needed. The first command, 4 words, needs 24 bytes and gets 48;
        // the second fills it to 40; the first triangle, 15 words, then needs 108 and gets 216.
        // The journal starts zeroed, so the first realloc is given null and allocates afresh.
        j->capacity = (j->used + 8 + bytes) * 2;
        j->commands = static_cast<u8*>(std::realloc(j->commands, j->capacity));
    }
    if (j->command_count + 1 > j->offsets_capacity) {
        j->offsets_capacity = (j->command_count + 1) * 2;
        j->command_offsets = static_cast<u32*>(std::realloc(j->command_offsets, j->offsets_capacity * 4));
        // The offset and vertex arrays are indexed by the same command number, so they grow
        // together to the same capacity.
        j->command_vertex = static_cast<i32*>(std::realloc(j->command_vertex, j->offsets_capacity * 4));
        j->command_vertex_capacity = j->offsets_capacity;
    }
    // Taken only after the growth above, since realloc may have moved the bytes.
    u8* at = j->commands + j->used;
    const s16 head[2] = {op, 1};
    std::memcpy(at, head, 4);
    std::memcpy(at + 4, &bytes, 4);
    std::memcpy(at + 8, words.data(), bytes);
    j->command_offsets[j->command_count] = (u32)j->used;
    j->command_vertex[j->command_count++] = record;
    j->used += 8 + bytes;
}

// The frame: a 320 x 240 display at the VRAM origin.
void build(FramegenJournal* j) {
    j->display[0] = 0, j->display[1] = 0, j->display[2] = 320, j->display[3] = 240;
    j->valid = 1;
    j->scale = 1;
    // Right and bottom are inclusive, hence 319 and 239 for a 320x240 display.
    j->snapshot[FG_SNAP_AREA_RIGHT] = 319, j->snapshot[FG_SNAP_AREA_BOTTOM] = 239;
    for (u32 p = 0; p < PRIMS; ++p) {
        // The state goes in ahead of the first triangle and then again every 50; the blend flag is
        // on at 0, off at 50, on at 100.
        if (p % 50 == 0) {
            add(j, GL_OP_DRAW_AREA, {0, 0, 319, 239}, -1);
            add(j, GL_OP_SEMI_TRANSPARENCY, {p % 100 == 0 ? 1u : 0u, 1}, -1);
        }
        FramegenVertexRecord r{};
        // This is the index the triangle's own command will get, so it must be read after the
        // state commands and before the add below. Triangle 0 gets 2, and triangle 50 gets 54.
        r.command = j->command_count;
        const float x = (float)(p * 7 % 300), y = (float)(p * 13 % 220);
        // The vertex record keeps the fractions while the command gets whole pixels. For p = 50, x
        // is 50 and y is 210: the corners at x 50.25, 62.5 and 53.75 go into the command as 50, 62
        // and 53.
        const float xs[3] = {x + 0.25f, x + 12.5f, x + 3.75f}, ys[3] = {y + 0.5f, y + 2.25f, y + 14.0f};
        std::memcpy(r.screen_x, xs, sizeof xs);
        std::memcpy(r.screen_y, ys, sizeof ys);
        framegen_draw_list_append(&j->vertices, &r);
        std::vector<u32> w;
        for (int k = 0; k < 3; ++k) w.insert(w.end(), {(u32)xs[k], (u32)ys[k], (u32)(k * 8), (u32)(k * 4)});
        w.insert(w.end(), {0, 480, 0x0100});
        // The record was appended just above, so its index is count - 1.
        add(j, GL_OP_TEXTURED_TRIANGLE, w, (i32)j->vertices.count - 1);
    }
}

void BM_PlainRedraw(benchmark::State& state) {
    FramegenJournal j{};
    build(&j);
    const RendererBackend table = stub_table();
    // The ring is handed the address of a local table, so it is cleared again before this function
    // returns.
    gl_ring_set_direct_table(&table);
    framegen_plan_set_estimate_for_test(FramegenCameraResult{}, nullptr, 0);   // no placements: plain mode
    std::vector<u8> copy(j.used);
    BenchBest best;
    for (auto _ : state) {
        g_draws = 0;
        const double t0 = bench_thread_seconds();
        benchmark::DoNotOptimize(framegen_redraw_journal(nullptr, &j, 0.5, 0, false));
        const double t1 = bench_thread_seconds();
        std::memcpy(copy.data(), j.commands, j.used);
        // Nothing reads the copy, so this barrier makes the compiler treat the written memory as
        // used.
        benchmark::ClobberMemory();
        best.note(t1 - t0, bench_thread_seconds() - t1);
    }
    state.counters["redraw_ms"] = best.subject * 1e3;
    state.counters["copy_ms"] = best.reference * 1e3;
    state.counters["redraw_x"] = best.ratio();
    state.counters["draws"] = (double)g_draws;
    gl_ring_set_direct_table(nullptr);
    // These three arrays came from realloc in add and are freed to match; the vertex list has its
    // own release.
    std::free(j.commands);
    std::free(j.command_offsets);
    std::free(j.command_vertex);
    framegen_draw_list_release(&j.vertices);
}
BENCHMARK(BM_PlainRedraw)->Unit(benchmark::kMillisecond);

}  // namespace
