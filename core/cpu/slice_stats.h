// Statistics of the precise slices (core/cpu/precise_slice.h) for the
// completion line of a run: how often a slice fired and took an interrupt,
// the self-modifying-code instruction count, and the last slice's exit.
#pragma once
#include "platform/types.h"

// Why a slice ended (`reason`).
enum PreciseSliceExit : u32 {
    SLICE_EXIT_NONE = 0,        // no slice yet
    SLICE_EXIT_DELIVERY = 1,    // an interrupt's handler left it where translated code takes over
    SLICE_EXIT_TRANSFER = 2,    // a jump or branch left the game text, reached a block entry or modified code
    SLICE_EXIT_BIOS_STOP = 3,   // a BIOS stop asked for the outermost dispatcher
    SLICE_EXIT_ABORT = 4,       // the interpreter aborted
    SLICE_EXIT_LIMIT = 5,       // it made its 200,000 steps
};
// Why a slice ran (`want`).
enum PreciseSliceCause : u32 {
    SLICE_WANT_NONE = 0,
    SLICE_WANT_DELIVERABLE = 1,   // an interrupt was deliverable at the block
    SLICE_WANT_DUE = 2,           // one falls due within the block (and the margin)
    SLICE_WANT_ALWAYS = 3,        // the precise-always switch
    SLICE_WANT_FORCED = 4,        // the caller forced it
};

struct PreciseSliceStats {
    u64 fired;         // slices run
    u64 irq_taken;     // interrupts delivered inside slices
    u64 dirty_insns;   // instructions the interpreter ran, slices or not (the modified-code count)
    // The last slice:
    u32 exit_pc;       // where it ended
    u32 reason;        // PreciseSliceExit
    u32 iter;          // instructions it interpreted, a delivered handler's among them
    u32 dispatchable;  // 1 when exit_pc is a translated block entry
    u32 dirty;         // 1 when exit_pc holds modified code
    u32 in_text;       // 1 when exit_pc lies in the game text
    u32 want;          // PreciseSliceCause
};

void cpu_get_precise_slice_stats(PreciseSliceStats* out);
