// The widescreen code-pattern analyses on the interpreter's hot path: a
// cached verdict lookup (screen-x bound and backdrop), and an interpreted
// loop through a screen-bounds function whose BLTZ, SLTI and SLTIU widen
// by auto_screen_x, against the same loop with the mode off; a plain
// site-table lookup is the lookups' reference. Items are lookups and guest
// instructions.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/interp_run.h"
#include "core/abi/cpu_context.h"
#include "core/boot/bare_run.h"
#include "core/boot/exe_image.h"
#include "core/bus/memory.h"
#include "core/cpu/ws_analysis.h"
#include "devices/mdec.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/ws_sites/ws_sites.h"
#include "machine/machine.h"

namespace {

enum : u32 { ZERO = 0, V0 = 2, V1 = 3, A0 = 4, A1 = 5, A2 = 6, A3 = 7, T0 = 8, T1 = 9, T2, T3, T4 };

// x = a0 + a2 tested against the left edge, then a0 - a2 against the right
// one (signed and unsigned), a1 against the height; a0 steps through
// 0..511 while a2 stays -64. Eleven words, ten or six steps a pass.
std::vector<u32> clip_loop() {
    return {
        r_type(0x21, A0, A2, T0),        // 0 addu  t0, a0, a2
        i_type(0x01, T0, 0, 5),          // 1 bltz  t0, 7
        0,                               // 2 nop
        r_type(0x23, A0, A2, T1),        // 3 subu  t1, a0, a2
        i_type(0x0A, T1, V0, 320),       // 4 slti  v0, t1, 320
        i_type(0x0B, T1, V1, 320),       // 5 sltiu v1, t1, 320
        i_type(0x0A, A1, A3, 224),       // 6 slti  a3, a1, 224
        i_type(0x09, A0, A0, 7),         // 7 addiu a0, a0, 7
        i_type(0x0C, A0, A0, 0x1FF),     // 8 andi  a0, a0, 0x1ff
        i_type(0x04, 0, 0, 0xFFF6),      // 9 beq   zero, zero, 0
        i_type(0x09, ZERO, A2, 0xFFC0),  // 10 addiu a2, zero, -64 (slot)
    };
}

// The backdrop-scroll pattern (its first edge at word 8).
std::vector<u32> backdrop() {
    return {
        i_type(0x0F, 0, T0, 0x6666),   i_type(0x0D, T0, T0, 0x6667), i_type(0x0F, 0, T1, 0x1F80),
        i_type(0x21, T1, T2, 0x176),   0,                             r_type(0x18, T2, T0, 0),
        r_type(0x10, 0, 0, T3),        r_type(0x03, 0, T3, T4, 5),   i_type(0x09, T4, A0, 16),
        i_type(0x09, T4, A1, 48),      r_type(0x08, 31, 0, 0),       0,
    };
}

CpuContext s_ctx;

// A bare machine with `code` at BENCH_LOAD, widened at 16:9 in `mode`, every frame
// a game frame.
void start(const std::vector<u32>& code, i32 mode) {
    bench_start_bare(&s_ctx, code);
    mdec_reset();
    ws_set_full_2d(true);
    ws_configure(16, 9, 0, false, mode);
}

void stop() {
    ws_set_auto_screen(false, false);
    ws_configure(4, 3, 0, false, 0);
    ws_set_full_2d(false);
}

// Reference for the lookups: a plain site-table lookup (binary search in
// 256 sites), as the interpreter makes one per instruction of a site kind.
void BM_WsPlainSiteLookupReference(benchmark::State& state) {
    std::vector<u32> list;
    for (u32 i = 0; i < 256; ++i) list.push_back(0x80020000 + 0x100 * i);
    ws_set_depth_sites(list.data(), 256);
    u32 i = 0, hits = 0;
    for (auto _ : state) {
        hits += ws_is_depth_site(list[(i * 37) & 255] + ((i & 1) << 2));
        ++i;
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed((int64_t)state.iterations());
    ws_set_depth_sites(nullptr, 0);
}

void BM_WsAutoBoundVerdictCached(benchmark::State& state) {
    start(clip_loop(), 1);
    ws_set_auto_screen(true, false);
    const u32 pcs[2] = {BENCH_LOAD + 16, BENCH_LOAD + 20};
    bool all = cpu_ws_auto_bound_site(pcs[0]) && cpu_ws_auto_bound_site(pcs[1]);
    u32 i = 0;
    for (auto _ : state) {
        all &= cpu_ws_auto_bound_site(pcs[i & 1]);
        ++i;
    }
    benchmark::DoNotOptimize(all);
    if (!all) state.SkipWithError("the fixture is no screen-bounds function");
    state.SetItemsProcessed((int64_t)state.iterations());
    stop();
}

void BM_WsBackdropVerdictCached(benchmark::State& state) {
    start(backdrop(), 2);
    u8 kind = 0;
    s16 step = 0;
    u32 i = 0, misses = 0;
    for (auto _ : state) {
        cpu_ws_backdrop_site(BENCH_LOAD + 32 + 4 * (i & 1), &kind, &step);
        misses += kind == 0;
        ++i;
    }
    benchmark::DoNotOptimize(misses);
    if (misses) state.SkipWithError("the fixture is no backdrop pattern");
    state.SetItemsProcessed((int64_t)state.iterations());
    stop();
}

void run_clip_loop(benchmark::State& state, bool auto_screen_x) {
    start(clip_loop(), 1);
    ws_set_auto_screen(auto_screen_x, false);
    bench_step_iterations(state, &s_ctx);
    stop();
}

void BM_WsInterpClipLoopAutoScreenX(benchmark::State& state) { run_clip_loop(state, true); }
void BM_WsInterpClipLoopPlain(benchmark::State& state) { run_clip_loop(state, false); }

}  // namespace

BENCHMARK(BM_WsPlainSiteLookupReference);
BENCHMARK(BM_WsAutoBoundVerdictCached);
BENCHMARK(BM_WsBackdropVerdictCached);
BENCHMARK(BM_WsInterpClipLoopAutoScreenX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WsInterpClipLoopPlain)->Unit(benchmark::kMillisecond);
