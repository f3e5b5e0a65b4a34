// Guest-thread scheduler: the single entry through which main runs the
// guest. Time is guest CPU cycles.
#pragma once
#include "core/cpu_context.h"

// Default of the scheduler switch when PSX_HLE_SCHEDULER is not set.
void sched_set_hle_scheduler_default(bool on);
// True: the deterministic host scheduler; false: host fibers.
bool sched_use_hle_scheduler(void);
// Runs the guest from ctx->pc through the active BIOS backend; returns only
// when the guest's top-level dispatch returns.
void sched_run_loop(CpuContext* ctx);
