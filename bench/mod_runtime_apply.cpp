// What the mod runtime costs the running game.
//
// Entry checks: every dispatched guest call passes the RAM-plan check of
// the function-entry hook and the general dispatch's exec-hook entries
// (function hooks registered? one handled the call?) with mods off. Aim:
// 5 ns per call. The reference is one call through a function pointer the
// compiler cannot see through, the least a hook entry can cost.
//
// Disc stage: a raw Mode 2 Form 1 sector read through both stages of the
// disc plan, with 1,000 planned disc_user writes over 250 of 2,000
// sectors (their replacements equal their guards, so the buffer stays
// readable). Aim: 200 ns per sector. The reference copies the 2352-byte
// sector, as the drive does for every read.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "core/dispatch/modrt_port.h"
#include "disc_audio/disc/cd_sector.h"
#include "mod_runtime/launch/modrt_commit.h"
#include "mod_runtime/launch/modrt_state.h"
#include "mod_runtime/modrt_disc.h"
#include "mod_runtime/modrt_hooks.h"

using namespace CorvaneV4;

namespace {
constexpr int k_calls = 4096;
constexpr u32 k_sectors = 2000;
constexpr u32 k_writes = 1000;

u32 plain(u32 pc) { return pc ^ 1; }
u32 (*volatile s_reference)(u32) = plain;

void BM_EntryChecksModsOff(benchmark::State& state) {
    modrt_install_hooks();
    ModRuntimeState& s = modrt_state();
    s.mods_available = false;
    std::vector<u32> pcs(k_calls);
    for (int i = 0; i < k_calls; ++i) pcs[i] = 0x80010000u + (u32)i * 4;
    BenchBest best;
    u32 sink = 0;
    for (auto _ : state) {
        const double t0 = bench_thread_seconds();
        for (u32 pc : pcs) {
            modrt_apply_ram_plan(pc);
            if (modrt_function_hooks_active() && modrt_dispatch_function_hooks(nullptr, pc)) ++sink;
        }
        const double t1 = bench_thread_seconds();
        for (u32 pc : pcs) sink += s_reference(pc);
        const double t2 = bench_thread_seconds();
        best.note(t1 - t0, t2 - t1);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["entry_ns_per_call"] = best.subject * 1e9 / k_calls;
    state.counters["reference_ns_per_call"] = best.reference * 1e9 / k_calls;
    state.counters["entry_per_reference"] = best.ratio();
    modrt_install_port(nullptr);
}
BENCHMARK(BM_EntryChecksModsOff);

std::vector<u8> make_sector(u32 lba) {
    std::vector<u8> raw(2352), user(2048);
    for (size_t i = 0; i < user.size(); ++i) user[i] = (u8)(i * 13 + lba);
    const u8 sub[4] = {0, 0, 8, 0};
    cd_sector_build_mode2_form1(raw.data(), lba, sub, user.data());
    return raw;
}

void BM_DiscStagePerSector(benchmark::State& state) {
    std::vector<std::vector<u8>> sectors(k_sectors);
    for (u32 lba = 0; lba < k_sectors; ++lba) sectors[lba] = make_sector(lba);
    ModRuntimeState& s = modrt_state();
    s.mods_available = true;
    s.disc_plan_enabled = true;
    s.disc_guard_failed = false;
    ModPlan& plan = s.active_plan;
    plan = ModPlan();
    plan.active = true;
    plan.id = std::string(64, 'b');
    for (u32 i = 0; i < k_writes; ++i) {
        const u32 lba = (i / 4) * (k_sectors / (k_writes / 4));
        const u32 offset = (i % 4) * 500 + 16;
        PlanWrite w;
        w.target = PLAN_TARGET_DISC_USER;
        w.address = (u64)lba * 2048 + offset;
        w.expected.assign(sectors[lba].begin() + 24 + offset, sectors[lba].begin() + 24 + offset + 8);
        w.replacement = w.expected;
        plan.writes.push_back(w);
    }
    modrt_rebuild_sector_indexes(s);
    std::vector<u8> buffer(2352);
    BenchBest best;
    for (auto _ : state) {
        const double t0 = bench_thread_seconds();
        for (u32 lba = 0; lba < k_sectors; ++lba) modrt_patch_disc_sector((i32)lba, 1, sectors[lba].data(), 2352);
        const double t1 = bench_thread_seconds();
        for (u32 lba = 0; lba < k_sectors; ++lba) std::memcpy(buffer.data(), sectors[lba].data(), 2352);
        benchmark::DoNotOptimize(buffer.data());
        const double t2 = bench_thread_seconds();
        best.note(t1 - t0, t2 - t1);
    }
    if (s.disc_guard_failed) state.SkipWithError("a guard failed");
    state.counters["stage_ns_per_sector"] = best.subject * 1e9 / k_sectors;
    state.counters["copy_ns_per_sector"] = best.reference * 1e9 / k_sectors;
    state.counters["stage_per_copy"] = best.ratio();
    s = ModRuntimeState();
}
BENCHMARK(BM_DiscStagePerSector);
}  // namespace
