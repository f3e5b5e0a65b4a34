// The interpreter's step loop as the benchmarks time it: a million steps
// from *pc, following taken exceptions and jumps to ctx->pc.
#pragma once
#include "core/abi/cpu_context.h"
#include "core/cpu/interp.h"
#include "core/dispatch/dispatch.h"

constexpr int BENCH_INTERP_STEPS = 1000000;

inline void bench_interpret_steps(CpuContext* ctx, u32* pc) {
    u32 at = *pc;
    for (int i = 0; i < BENCH_INTERP_STEPS; ++i) {
        u32 next;
        const u32 r = cpu_interpret_step(ctx, at, cpu_fetch_word(at), &next);
        at = r ? ctx->pc : next;
    }
    *pc = at;
}
