// Instruction-cache timing model: the part the bus calls.
#pragma once
#include "platform/types.h"

// A store made while the status register isolates the cache.
void cpu_icache_isolated_store(u32 cache_control, u32 address, u32 value);

// Invalidates every instruction-cache line (start-up).
void cpu_icache_reset(void);
