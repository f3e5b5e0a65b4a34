// The diagnostics on the hot paths: a hook call while its trace is
// disarmed (aim: under 1 ns) and a record into an armed ring (aim: under
// 20 ns).
#include <benchmark/benchmark.h>

#include "app/crash/crash.h"
#include "app/diag/guest_profiler.h"
#include "app/diag/parity_trace.h"
#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "core/dispatch/boot_point.h"
#include "diag/present_timing.h"
#include "diag/run_report.h"
#include "diag/trace.h"

namespace {

void setup(void) {
    static bool done = false;
    if (done) return;
    done = true;
    crash_install_writers();
    mem_reset_with_blank_bios();
}

// Disarmed.

// What a call costs on this machine, for comparison.
__attribute__((noinline)) void empty_function(u32 a) { asm volatile("" ::"r"(a)); }
void BM_BaselineEmptyCall(benchmark::State& state) {
    u32 a = 1;
    for (auto _ : state) {
        empty_function(a);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_BaselineEmptyCall);

// The hooks that do nothing, on the I/O path.
void BM_HookThatDoesNothing(benchmark::State& state) {
    u32 a = 0x1F801070;
    for (auto _ : state) {
        trace_mmio_write(a, 0, 4);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_HookThatDoesNothing);

// The BIOS module's callback slot: a real call.
void BM_CallbackSlotHook(benchmark::State& state) {
    void (*volatile slot)(u32) = trace_bios_dispatch_step;
    u32 a = 0xBFC00000;
    for (auto _ : state) {
        slot(a);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_CallbackSlotHook);

void BM_DevtraceDisarmed(benchmark::State& state) {
    setup();
    trace_devtrace_set_enabled(0);
    u32 line = 2;
    for (auto _ : state) {
        trace_devtrace_append(line, 0);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_DevtraceDisarmed);

// What a dispatcher does with the parity trace off: one flag test.
void BM_ParityGateDisarmed(benchmark::State& state) {
    setup();
    trace_parity_set_enabled(0);
    u32 pc = 0x80010000;
    for (auto _ : state) {
        if (trace_parity_is_enabled()) trace_parity_record_event(PARITY_DISPATCH, pc, 0, 0, pc, mem_read32);
        benchmark::DoNotOptimize(pc);
    }
}
BENCHMARK(BM_ParityGateDisarmed);

// The BIOS dispatcher's whole function-entry hook with the parity trace off.
void BM_FunctionEntryHookParityOff(benchmark::State& state) {
    setup();
    trace_parity_set_enabled(0);
    CpuContext ctx = {};
    ctx.read32 = mem_read32;
    u32 pc = 0x80010000;
    for (auto _ : state) {
        cpu_function_entry_hook(&ctx, pc);
        benchmark::DoNotOptimize(pc);
    }
}
BENCHMARK(BM_FunctionEntryHookParityOff);

// A guest RAM store with every memory observer disarmed, and with the
// parity watch armed (its check on every store).
void BM_RamStore(benchmark::State& state) {
    setup();
    const bool parity = state.range(0) != 0;
    const u32 watch = 0x80100000;
    trace_parity_reset();
    if (parity) {
        trace_parity_arm(0, 0, 136, 0, &watch, 1);
        trace_parity_set_enabled(1);
    }
    u32 a = 0x80010000, v = 0;
    for (auto _ : state) {
        mem_write32(a, ++v);
        a = 0x80010000 + ((a + 4) & 0xFFF);
    }
    trace_parity_reset();
}
BENCHMARK(BM_RamStore)->Arg(0)->Arg(1)->ArgName("parity");

// Armed rings.

void BM_DeviceEventRecord(benchmark::State& state) {
    setup();
    s32 v = 0;
    for (auto _ : state) trace_device_event_value(TRACE_KIND_ENQ, 0, ++v);
}
BENCHMARK(BM_DeviceEventRecord);

void BM_DevtraceRecord(benchmark::State& state) {
    setup();
    trace_devtrace_set_enabled(1);
    u32 d = 0;
    for (auto _ : state) trace_devtrace_append(2, ++d);
    trace_devtrace_set_enabled(0);
}
BENCHMARK(BM_DevtraceRecord);

void BM_GpuTimelineRecord(benchmark::State& state) {
    setup();
    i32 a = 0;
    for (auto _ : state) trace_gpu_timeline_event(9, ++a, 0);
}
BENCHMARK(BM_GpuTimelineRecord);

void BM_DispatchMissRecord(benchmark::State& state) {
    setup();
    u32 a = 0x80100000;
    for (auto _ : state) {
        a += 4;
        trace_unknown_dispatch(a, a & 0x1FFFFFFF, 0, 0, 0);
    }
}
BENCHMARK(BM_DispatchMissRecord);

void BM_GuestProfilerSample(benchmark::State& state) {
    setup();
    u64 now = 0;
    for (auto _ : state) trace_gcp_sample(now += 4096, 1);
}
BENCHMARK(BM_GuestProfilerSample);

void BM_PresentStage(benchmark::State& state) {
    trace_present_frame_begin();
    for (auto _ : state) trace_mark_present_stage(PRESENT_SWAP_END);
}
BENCHMARK(BM_PresentStage);

// A parity record reads up to eleven guest words through the bus.
void BM_ParityRecord(benchmark::State& state) {
    setup();
    const u32 watch[PARITY_WATCH_SLOTS] = {0x80010000, 0x80010004, 0x80010008, 0x8001000C, 0x80010010, 0x80010014};
    trace_parity_reset();
    trace_parity_arm(0, 0, 136, 0, watch, PARITY_WATCH_SLOTS);
    trace_parity_set_enabled(1);
    u32 pc = 0x80020000;
    for (auto _ : state) trace_parity_record_event(PARITY_DISPATCH, pc, 0, 0, pc, mem_read32);
    trace_parity_reset();
}
BENCHMARK(BM_ParityRecord);

}  // namespace
