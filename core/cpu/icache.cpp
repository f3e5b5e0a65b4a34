// Least form until the instruction-cache model lands: fetches cost nothing.
#include "core/cpu/icache.h"

u32 icache_tags[1024];
i32 icache_enabled = 0;

void cpu_ifetch(CpuContext*, u32) {}
void cpu_icache_isolated_store(u32 cache_control, u32 address, u32 value) {}

void cpu_icache_reset(void) {}
