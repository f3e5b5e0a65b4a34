// devices/gte.h: the geometry coprocessor (COP2). Its 64 registers live in
// CpuContext.gte_data / gte_ctrl in a canonical stored form; translated code,
// the interpreter and native modules reach them only through these calls
// (or by plain loads and stores of the registers without side effects).
// A command's results are in the registers at once; its cost is charged on
// the event clock and returned as the new CpuContext.gte_ready_cycle, which
// the register-move interlocks wait for.
#pragma once
#include "platform/types.h"

struct CpuContext;

// COP2 command: the 25-bit immediate of the instruction. Translated code
// passes a third argument of 0, which has no effect.
u64 gte_command(CpuContext* ctx, u32 command, u32 reserved = 0);

// MFC2 and the register side of SWC2: reg is taken as its low 8 bits,
// numbers 32-255 read as 0.
u32 gte_read_data_register(CpuContext* ctx, u32 reg);
// CFC2: reg > 31 reads as 0.
u32 gte_read_control_register(CpuContext* ctx, u32 reg);
// MTC2 and the register side of LWC2: reg >= 32 is ignored.
void gte_write_data_register(CpuContext* ctx, u32 reg, u32 value);
// CTC2: reg > 31 is ignored.
void gte_write_control_register(CpuContext* ctx, u32 reg, u32 value);

// Power-on: both register files cleared and in their stored form (LZCR
// then counts 32 for LZCS 0, as a state written and loaded again has it).
void gte_reset(CpuContext* ctx);

// After a state load restored the context: puts every register back in its
// stored form and starts new precision and geometry-table generations.
void gte_resync_after_state_load(CpuContext* ctx);
