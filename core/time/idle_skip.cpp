// Stand-in for the idle-loop skip until it exists: it never tracks a loop.
#include "core/time/idle_skip.h"

void clock_idle_skip_reset(u64) {}
bool clock_idle_skip_enabled(void) { return false; }
void clock_idle_skip_check(CpuContext*, u32) {}
