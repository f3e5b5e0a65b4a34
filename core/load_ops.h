// Guest loads that leave the translated code's inline RAM path: they do the
// issue step and the access timing of their region, then read through the
// bus. `dest` is the destination register (32 = none), `reg_mask` the
// registers the load instruction reads or writes (bit 0 ignored).
#pragma once
#include "platform/types.h"

struct CpuContext;

u32 mem_load32_slow(CpuContext* ctx, u32 address, u32 dest, u32 reg_mask);
u32 mem_load16_slow(CpuContext* ctx, u32 address, u32 dest, u32 reg_mask);
u32 mem_load8(CpuContext* ctx, u32 address, u32 dest, u32 reg_mask);
u32 mem_load_cop2_word(CpuContext* ctx, u32 address);   // LWC2
// PSX_LOAD_DELAY (on unless it starts with '0'), cached in load_delay_setting.
bool mem_load_delay_enabled(void);
