// The per-instruction work every translated instruction does: the issue
// step with a batched one-cycle charge, and a RAM word load through the
// inline fast path with its load timing.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/abi/cpu_timing.h"

namespace {
void reset(CpuContext* ctx) {
    std::memset(ctx, 0, sizeof *ctx);
    ctx->pending_load_reg = CPU_NO_REG;
    translated_depth = 1;           // inside translated code: charges batch
    next_event_deadline = ~0ull;
    cycle_batch = 0;
    load_delay_setting = 1;
}

void BM_IssueStepWithBatchedCycle(benchmark::State& state) {
    CpuContext ctx;
    reset(&ctx);
    // As in generated code, the register mask is a constant of the call site.
    for (auto _ : state) {
        cpu_tu_issue(&ctx, (1u << 8) | (1u << 9));
        benchmark::ClobberMemory();
    }
    translated_depth = 0;
    cycle_batch = 0;
}
BENCHMARK(BM_IssueStepWithBatchedCycle);

void BM_RamWordLoadFastPath(benchmark::State& state) {
    CpuContext ctx;
    reset(&ctx);
    u32 i = 0;
    u32 sum = 0;
    for (auto _ : state) {
        sum += cpu_tu_load32(&ctx, 0x80010000u + (i & 0xFFFC), 8, (1u << 4) | (1u << 8));
        i += 4;
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
    }
    translated_depth = 0;
    cycle_batch = 0;
}
BENCHMARK(BM_RamWordLoadFastPath);
}  // namespace
