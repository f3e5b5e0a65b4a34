// Interpreter step: executes one guest instruction (and the delay slot of a
// branch or jump) against the context, for code that has no translated
// function or must not run translated. Its callers own the loops.
#pragma once
#include "platform/types.h"

struct CpuContext;

// The last instruction the interpreter refused; its caller clears `aborted`.
struct InterpAbort {
    u8 aborted;
    u64 abort_count;
    u32 abort_pc;
    u32 abort_insn;
    const char* abort_reason;
};
extern InterpAbort interp_abort;

// The interpreter's own load-delay slot.
struct InterpDelayedLoad {
    u32 active, slot_done, reg, value;
};
extern InterpDelayedLoad interp_delayed_load;

// 0: continue at *next_pc. 1: the next PC is in ctx->pc, or the
// instruction was refused (interp_abort.aborted).
u32 cpu_interpret_step(CpuContext* ctx, u32 pc, u32 insn, u32* next_pc);
void cpu_clear_interp_load_delay(void);
