// Least form until the instruction-cache model lands: fetches cost nothing.
#include "core/icache.h"

void cpu_ifetch(CpuContext*, u32) {}
void cpu_icache_isolated_store(u32 cache_control, u32 address, u32 value) {}

void cpu_icache_reset(void) {}
