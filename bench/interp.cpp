// Interpreted guest instructions per second through the exe runner's path:
// a PS-X EXE copied into RAM and run bare through the general dispatch and
// the interpreter step. Two tight loops: register arithmetic, and loads and
// stores of every width. Items are guest instructions. BM_InterpRatio
// times each loop against the same loop written as host code, in the same
// iterations.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/boot/bare_run.h"
#include "machine/machine.h"
#include "core/abi/cpu_context.h"
#include "core/dispatch/dispatch.h"
#include "core/boot/exe_image.h"
#include "core/cpu/interp.h"
#include "bench/bench_ratio.h"
#include "bench/interp_run.h"

namespace {

constexpr u64 SLICE_CYCLES = 4000000;   // guest cycles per benchmark iteration

enum : u32 { A0 = 4, T0 = 8, T1, T2, T3, T4, T5, T6, T7, T8 = 24, T9 };

// Ten instructions a pass: ALU work and the loop branch with a busy slot.
std::vector<u32> arith_loop() {
    return {
        i_type(0x09, T0, T0, 1),        // addiu t0, t0, 1
        r_type(0x21, T1, T0, T1),       // addu  t1, t1, t0
        r_type(0x26, T2, T1, T2),       // xor   t2, t2, t1
        r_type(0x00, 0, T2, T3, 3),     // sll   t3, t2, 3
        r_type(0x23, T3, T0, T4),       // subu  t4, t3, t0
        r_type(0x25, T4, T1, T5),       // or    t5, t4, t1
        r_type(0x24, T5, T2, T6),       // and   t6, t5, t2
        r_type(0x2A, T6, T3, T7),       // slt   t7, t6, t3
        i_type(0x04, 0, 0, 0xFFF7),     // beq   zero, zero, loop
        i_type(0x09, T9, T9, 1),        // addiu t9, t9, 1 (slot)
    };
}

// Eleven instructions a pass: word, halfword and byte loads and stores.
std::vector<u32> memory_loop() {
    return {
        i_type(0x0F, 0, A0, 0x8012),    // lui a0, 0x8012 (once)
        i_type(0x23, A0, T0, 0),        // loop: lw t0, 0(a0)
        i_type(0x23, A0, T1, 4),        // lw  t1, 4(a0)
        r_type(0x21, T0, T1, T2),       // addu t2, t0, t1
        i_type(0x2B, A0, T2, 8),        // sw  t2, 8(a0)
        i_type(0x21, A0, T3, 2),        // lh  t3, 2(a0)
        i_type(0x29, A0, T3, 12),       // sh  t3, 12(a0)
        i_type(0x24, A0, T4, 1),        // lbu t4, 1(a0)
        i_type(0x28, A0, T4, 16),       // sb  t4, 16(a0)
        i_type(0x04, 0, 0, 0xFFF7),     // beq zero, zero, loop
        i_type(0x09, T9, T9, 1),        // addiu t9, t9, 1 (slot)
    };
}

void run_loop(benchmark::State& state, const std::vector<u32>& code) {
    static CpuContext ctx;
    if (!bench_start_bare(&ctx, code)) {
        state.SkipWithError("bad image");
        return;
    }
    u64 instructions = 0, limit = 0;
    for (auto _ : state) {
        limit += SLICE_CYCLES;
        const u64 before = cpu_dispatch_instruction_count();
        BareRunLimits limits;
        limits.max_cycles = limit;
        const BareRunResult r = bare_run(&ctx, limits);
        if (r.stop != BARE_STOP_MAX_CYCLES) {
            state.SkipWithError(bare_stop_name(r.stop));
            return;
        }
        instructions += cpu_dispatch_instruction_count() - before;
    }
    state.SetItemsProcessed((int64_t)instructions);
    state.counters["guest_instructions"] = (double)instructions;
    state.counters["guest_cycles_per_instr"] = (double)limit / (double)(instructions ? instructions : 1);
}

// The step alone, fed by a plain fetch loop (no dispatcher around it).
void BM_InterpStepOnlyArithmetic(benchmark::State& state) {
    static CpuContext ctx;
    bench_start_bare(&ctx, arith_loop());
    bench_step_iterations(state, &ctx);
}

void BM_InterpArithmeticLoop(benchmark::State& state) { run_loop(state, arith_loop()); }
void BM_InterpLoadStoreLoop(benchmark::State& state) { run_loop(state, memory_loop()); }

// The arithmetic loop as host code: `passes` times its ten instructions.
// The empty asm keeps every pass (the compiler may not fold the loop).
[[gnu::noinline]] u32 host_arith_passes(u64 passes) {
    u32 t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4, t5, t6, t7 = 0, t9 = 0;
    for (u64 i = 0; i < passes; ++i) {
        t0 += 1;
        t1 += t0;
        t2 ^= t1;
        t3 = t2 << 3;
        t4 = t3 - t0;
        t5 = t4 | t1;
        t6 = t5 & t2;
        t7 = (s32)t6 < (s32)t3;
        t9 += 1;
        asm volatile("" : "+r"(t0), "+r"(t1), "+r"(t2), "+r"(t3), "+r"(t7), "+r"(t9));
    }
    return t7 + t9;
}

// The load/store loop as host code over a buffer of its own.
[[gnu::noinline]] u32 host_memory_passes(u64 passes) {
    alignas(8) static u8 m[32];
    u32 t9 = 0;
    for (u64 i = 0; i < passes; ++i) {
        u32 t0, t1;
        std::memcpy(&t0, m, 4);
        std::memcpy(&t1, m + 4, 4);
        const u32 t2 = t0 + t1;
        std::memcpy(m + 8, &t2, 4);
        s16 t3;
        std::memcpy(&t3, m + 2, 2);
        std::memcpy(m + 12, &t3, 2);
        m[16] = m[1];
        t9 += 1;
        asm volatile("" : "+r"(t9) : : "memory");
    }
    return t9;
}

// Both ways in every iteration: the interpreted slice, then the host loop
// for as many passes as the slice ran. interp_x is how many times the host
// loop's time the interpreter takes.
void interp_ratio(benchmark::State& state, const std::vector<u32>& code, u32 pass_length, u32 (*host)(u64)) {
    static CpuContext ctx;
    bench_start_bare(&ctx, code);
    u64 limit = 0;
    BenchBest best;
    double best_rate = 0;
    for (auto _ : state) {
        limit += SLICE_CYCLES;
        const u64 before = cpu_dispatch_instruction_count();
        BareRunLimits limits;
        limits.max_cycles = limit;
        const double t0 = bench_thread_seconds();
        const BareRunResult r = bare_run(&ctx, limits);
        const double t1 = bench_thread_seconds();
        if (r.stop != BARE_STOP_MAX_CYCLES) {
            state.SkipWithError(bare_stop_name(r.stop));
            return;
        }
        const u64 instructions = cpu_dispatch_instruction_count() - before;
        benchmark::DoNotOptimize(host(instructions / pass_length));
        const double t2 = bench_thread_seconds();
        best.note((t1 - t0) / (double)instructions, (t2 - t1) / (double)instructions);
        best_rate = std::max(best_rate, (double)instructions / (t1 - t0));
    }
    state.counters["interp_M_per_s"] = best_rate / 1e6;
    state.counters["host_M_per_s"] = 1e-6 / best.reference;
    state.counters["interp_x"] = best.ratio();
}

void BM_InterpRatioArithmetic(benchmark::State& state) { interp_ratio(state, arith_loop(), 10, host_arith_passes); }
void BM_InterpRatioLoadStore(benchmark::State& state) { interp_ratio(state, memory_loop(), 10, host_memory_passes); }

}  // namespace

BENCHMARK(BM_InterpStepOnlyArithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpArithmeticLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpLoadStoreLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpRatioArithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpRatioLoadStore)->Unit(benchmark::kMillisecond);
