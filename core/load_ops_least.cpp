// Least form of the load operations until the access-timing module lands:
// they read through the bus and charge nothing.
#include "core/load_ops.h"

#include "core/cpu_context.h"
#include "core/memory.h"
#include "platform/env.h"

u32 mem_load32_slow(CpuContext* ctx, u32 address, u32 dest, u32 reg_mask) { return mem_read32(address); }
u32 mem_load16_slow(CpuContext* ctx, u32 address, u32 dest, u32 reg_mask) { return mem_read16(address); }
u32 mem_load8(CpuContext* ctx, u32 address, u32 dest, u32 reg_mask) { return mem_read8(address); }
u32 mem_load_cop2_word(CpuContext* ctx, u32 address) { return mem_read32(address); }

bool mem_load_delay_enabled(void) { return env_switch_default_on(&load_delay_setting, "PSX_LOAD_DELAY") != 0; }
