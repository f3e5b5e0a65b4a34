// Idle-loop skip: what the event clock and exception delivery call.
#pragma once
#include "platform/types.h"

struct CpuContext;

// Forgets any loop pattern; `now` becomes the time of the last check.
void clock_idle_skip_reset(u64 now);
bool clock_idle_skip_enabled(void);
// At a poll that found no enabled interrupt pending.
void clock_idle_skip_check(CpuContext* ctx, u32 site_pc);
