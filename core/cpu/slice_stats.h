// Statistics of the precise slices (core/cpu/precise_slice.h) for the
// completion line of a run: how often a slice fired and took an interrupt,
// the self-modifying-code instruction count, and the last slice's exit.
#pragma once
#include "platform/types.h"

struct PreciseSliceStats {
    u64 fired;
    u64 irq_taken;
    u64 dirty_insns;
    u32 exit_pc;
    u32 reason;
    u32 iter;
    u32 dispatchable;
    u32 dirty;
    u32 in_text;
    u32 want;
};

void cpu_get_precise_slice_stats(PreciseSliceStats* out);
