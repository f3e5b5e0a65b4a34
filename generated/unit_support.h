// Per-unit helpers of translated code: entering and leaving a translated
// function and ending a block. Every translation unit gets its own inline
// copy, like the timing routines of core/cpu_timing.h.
#pragma once
#include "core/cpu_context.h"
#include "core/cpu_timing.h"
#include "core/exc.h"
#include "core/icache.h"

static inline u32 tu_bit(u32 r) { return 1u << r; }

// Function entry: counts the host frame and takes the resume PC (0 after).
static inline u32 tu_enter(CpuContext* ctx) {
    ++translated_depth;
    const u32 resume = ctx->pc;
    ctx->pc = 0;
    return resume;
}

// End of a block that leaves the function for `target`.
static inline void tu_leave_block(CpuContext* ctx, u32 target) {
    cpu_tu_flush_cycles();
    exc_safe_point(ctx, target);
    ctx->pc = target;
}

static inline void tu_leave(void) {
    if (translated_depth > 0 && --translated_depth == 0) cpu_tu_flush_cycles();
}
