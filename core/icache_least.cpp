// Least form until the instruction-cache model lands: no tags to update.
#include "core/icache.h"

void cpu_icache_isolated_store(u32 cache_control, u32 address, u32 value) {}

void cpu_icache_reset(void) {}
