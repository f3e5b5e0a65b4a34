// Instruction-cache timing model: the fetch hook of translated code and
// the interpreter, and the part the bus calls.
#pragma once
#include "platform/types.h"

struct CpuContext;

// One tag per cached instruction word (index (pc >> 2) & 0x3FF): the word
// address it holds, or a value no fetch address equals (invalid).
extern u32 icache_tags[1024];
// -1 until PSX_ICACHE is read, then 1 (model on) or 0 (fetches cost nothing).
extern i32 icache_enabled;

extern "C" void cpu_ifetch(CpuContext* ctx, u32 pc);
void cpu_icache_reset(void);   // start-up: PSX_ICACHE, all tags invalid
// A store made while the status register isolates the cache.
void cpu_icache_isolated_store(u32 cache_control, u32 address, u32 value);
