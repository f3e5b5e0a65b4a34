// native_exec_call on the dispatch path of untranslated code: a repeated
// miss outside the main image (aim 10 ns: one negative-cache compare) and
// a valid entry hit (aim 40 ns before the native function runs: the entry
// probe, the chain walk and one page-store sum). The reference timed in
// the same run is the candidate's validity check alone.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "native_tier/cache/candidate_table.h"
#include "native_tier/exec/native_exec.h"
#include "platform/hash_crc32.h"

namespace {

constexpr u32 HIT = 0x80100000u, MISS = 0x80180000u;
CpuContext s_ctx;

void native_fn(CpuContext* ctx) { ctx->pc = ctx->gpr[GPR_RA]; }

// One function of NOPs ending in JR RA; NOP in the overlay region.
i32 setup() {
    mem_reset_with_blank_bios();
    native_candidates_reset();
    native_exec_reset();
    native_candidates_set_booted(true);
    u8* code = mem_get_ram() + (HIT & 0x1FFFFF);
    std::memset(code, 0, 64);
    const u32 jr_ra = 0x03E00008u;
    std::memcpy(code + 56, &jr_ra, 4);
    const u32 length = 64;
    return native_register_candidate(HIT, native_fn, &HIT, &length, 1, crc32_compute(code, 64), 0, 2);
}

void BM_NegativeCacheMiss(benchmark::State& state) {
    setup();
    if (native_exec_call(&s_ctx, MISS) != 0) state.SkipWithError("the miss ran natively");
    for (auto _ : state) benchmark::DoNotOptimize(native_exec_call(&s_ctx, MISS));
}
BENCHMARK(BM_NegativeCacheMiss);

void BM_ValidEntryHit(benchmark::State& state) {
    setup();
    if (native_exec_call(&s_ctx, HIT) != 1) state.SkipWithError("the entry did not run");
    for (auto _ : state) benchmark::DoNotOptimize(native_exec_call(&s_ctx, HIT));
}
BENCHMARK(BM_ValidEntryHit);

void BM_ReferenceValidityCheck(benchmark::State& state) {
    const i32 c = setup();
    for (auto _ : state) benchmark::DoNotOptimize(native_candidate_check(c));
}
BENCHMARK(BM_ReferenceValidityCheck);

}  // namespace
