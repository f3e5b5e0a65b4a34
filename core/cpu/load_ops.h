// Guest loads that leave the translated code's inline RAM path: they do the
// issue step and the access timing of their region, then read through the
// bus. `dest` is the destination register (32 = none), `reg_mask` the
// registers the load instruction reads or writes (bit 0 ignored).
//
// Access cost: base 2 (1 for LWC2) plus the region's wait (RAM 3, SPU 36/16,
// CD-ROM 6 per byte, other device registers 1, scratchpad no cycles at all),
// plus 2 when the previous instruction retired no load. The cost is charged
// at issue; its latency overlaps the instructions that follow.
#pragma once
#include "platform/types.h"

struct CpuContext;

u32 mem_load32_slow(CpuContext* ctx, u32 address, u32 dest, u32 reg_mask);
u32 mem_load16_slow(CpuContext* ctx, u32 address, u32 dest, u32 reg_mask);
u32 mem_load8(CpuContext* ctx, u32 address, u32 dest, u32 reg_mask);
u32 mem_load_cop2_word(CpuContext* ctx, u32 address);   // LWC2
// The load-delay switch (platform/switches.h), copied into load_delay_setting.
bool mem_load_delay_enabled(void);

// The timing alone: issue step plus access cost, and the access cost only.
void cpu_charge_load_access(CpuContext* ctx, u32 address, u32 width, u32 dest, u32 reg_mask);
void cpu_charge_cop2_load_access(CpuContext* ctx, u32 physical, u32 width, u32 base_cycles, u32 dest);
// Tests: take the load-delay switch from the record again.
void mem_load_timing_reread_settings(void);
