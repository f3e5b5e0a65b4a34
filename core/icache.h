// Instruction-cache timing model: the fetch hook of translated code and
// the interpreter, and the part the bus calls.
#pragma once
#include "platform/types.h"

struct CpuContext;

extern "C" void cpu_ifetch(CpuContext* ctx, u32 pc);
void cpu_icache_reset(void);   // start-up: PSX_ICACHE, all tags invalid
// A store made while the status register isolates the cache.
void cpu_icache_isolated_store(u32 cache_control, u32 address, u32 value);
