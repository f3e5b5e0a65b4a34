// Widescreen patch sites on the interpreter's hot path: one plain site
// lookup in a full table (256 sites), and an interpreted ALU loop whose
// instructions are of the kinds the site rules look at, run with every
// table full (none of the loop's own addresses a site) and with every
// table empty. Items are lookups and guest instructions.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/abi/cpu_context.h"
#include "core/boot/bare_run.h"
#include "core/boot/exe_image.h"
#include "core/cpu/interp.h"
#include "bench/interp_run.h"
#include "core/dispatch/dispatch.h"
#include "gpu/ws_sites/ws_sites.h"
#include "machine/machine.h"

namespace {

enum : u32 { T0 = 8, T1, T2, T3, T4, T5, T6, T7, T9 = 25 };

// 256 sites spread over the game's code, none in the loop.
std::vector<u32> full_list(u32 salt) {
    std::vector<u32> v;
    for (u32 i = 0; i < 256; ++i) v.push_back(0x80020000 + 0x100 * i + 4 * (salt & 31));
    return v;
}

void load_every_table(bool full) {
    const std::vector<u32> a = full_list(1), b = full_list(2), c = full_list(3);
    const i32 n = full ? 256 : 0;
    ws_set_cull_sites(a.data(), n, b.data(), n, c.data(), n);
    ws_set_bias_lower_sites(c.data(), n);
    ws_set_slti_lower_sites(a.data(), n);
    ws_set_negsub_sites(b.data(), n);
    ws_set_vxrange_sites(c.data(), n);
    ws_set_depth_sites(a.data(), n);
    ws_set_plane_nx_sites(b.data(), n);
    ws_set_xclip_load_sites(c.data(), n);
    ws_set_branch_sites(a.data(), n, b.data(), n, c.data(), n);
    ws_set_clip_edge_sites(a.data(), n, 0);
    const std::vector<u32> words(256, 0x2908FFFF), masks(256, 0xFF), ones(256, 1), extents(256, 160);
    ws_set_masked_reject_sites(a.data(), words.data(), masks.data(), n);
    ws_set_keep_sites(b.data(), words.data(), ones.data(), n);
    ws_set_scale_sites(c.data(), words.data(), ones.data(), extents.data(), n);
    ws_set_angle_sites(a.data(), words.data(), n);
    ws_set_signed_x_bounds(b.data(), words.data(), full ? 64 : 0);
    ws_set_backdrop_x_sites(c.data(), full ? 16 : 0);
    ws_set_local_viewport_width_sites(a.data(), full ? 16 : 0);
}

void BM_WsPlainSiteLookup(benchmark::State& state) {
    const std::vector<u32> list = full_list(0);
    ws_set_depth_sites(list.data(), 256);
    u32 i = 0, hits = 0;
    for (auto _ : state) {
        // Alternately a site and the word after it.
        const u32 address = list[(i * 37) & 255] + ((i & 1) << 2);
        hits += ws_is_depth_site(address);
        ++i;
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed((int64_t)state.iterations());
    ws_set_depth_sites(nullptr, 0);
}

// Ten instructions a pass: immediate and register compares, a subtraction,
// a BNE and the loop's BEQ with an ADDIU in its slot.
std::vector<u32> alu_loop() {
    return {
        i_type(0x09, T0, T0, 1),        // addiu t0, t0, 1
        i_type(0x0A, T0, T1, 320),      // slti  t1, t0, 320
        i_type(0x0B, T0, T2, 240),      // sltiu t2, t0, 240
        r_type(0x2A, T0, T1, T3),       // slt   t3, t0, t1
        r_type(0x23, 0, T0, T4),        // subu  t4, zero, t0
        r_type(0x21, T4, T0, T5),       // addu  t5, t4, t0
        i_type(0x05, T5, 0, 1),         // bne   t5, zero, +1 (never taken)
        i_type(0x0D, T6, T6, 1),        // ori   t6, t6, 1 (slot)
        i_type(0x04, 0, 0, 0xFFF7),     // beq   zero, zero, loop
        i_type(0x09, T9, T9, 1),        // addiu t9, t9, 1 (slot)
    };
}

void run_alu_loop(benchmark::State& state, bool full_tables) {
    static CpuContext ctx;
    bench_start_bare(&ctx, alu_loop());
    load_every_table(full_tables);
    bench_step_iterations(state, &ctx);
    load_every_table(false);
}

void BM_WsInterpAluLoopEmptyTables(benchmark::State& state) { run_alu_loop(state, false); }
void BM_WsInterpAluLoopFullTables(benchmark::State& state) { run_alu_loop(state, true); }

}  // namespace

BENCHMARK(BM_WsPlainSiteLookup);
BENCHMARK(BM_WsInterpAluLoopEmptyTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WsInterpAluLoopFullTables)->Unit(benchmark::kMillisecond);
