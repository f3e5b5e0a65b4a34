// Precise slices: a translated game block about to run while an interrupt
// is deliverable (or due within the block) is run by the interpreter
// instead, one instruction at a time, so the interrupt lands at the exact
// instruction.
#pragma once
#include "platform/types.h"

struct CpuContext;

// The precise-slice switch (platform/switches.h) arms the check (precise_slice_armed).
void cpu_precise_slice_read_setting(void);
// Block entry of translated game code. Nonzero: the block has been run by
// the interpreter and ctx->pc holds the next PC.
i32 cpu_precise_slice_check(CpuContext* ctx, u32 block_pc, u32 instruction_count, i32 force);
// The slice itself, from block_pc: nonzero when it ran code (ctx->pc then
// holds the final PC), 0 when it ran nothing.
i32 cpu_precise_slice_run(CpuContext* ctx, u32 block_pc);
// A slice is being interpreted now.
bool cpu_precise_slice_active(void);
