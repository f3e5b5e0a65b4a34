// Result-ready interlocks of the multiplier/divider and the GTE. Issuing
// records the cycle at which the result is ready (in the context); an early
// read stalls by charging the difference. Issue latencies are scaled by the
// guest cycle scale; stalls are not (the stamp already is).
#pragma once
#include "core/abi/cpu_context.h"

constexpr u32 CPU_DIV_LATENCY = 37;

u32  cpu_mult_latency(i32 operand);          // MULT, by the operand's magnitude
u32  cpu_multu_latency(u32 operand);         // MULTU
u64  cpu_issue_muldiv(CpuContext* ctx, u32 latency);
void cpu_wait_hilo(CpuContext* ctx);         // MFHI/MFLO
void cpu_wait_gte_read(CpuContext* ctx, u8 dest_reg);   // MFC2/CFC2; arms dest as the pending load
void cpu_wait_gte(CpuContext* ctx);          // MTC2/CTC2/LWC2
u32  gte_command_cycles(u32 function);       // by the 6-bit function code; 0 unknown
u64  gte_wait_ready(CpuContext* ctx, u32 cost);
