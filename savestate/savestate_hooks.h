// What the guest machine core asks of the save-state subsystem at guest
// safe points, and the rollback self-check's hooks.
#pragma once
#include "platform/types.h"

struct CpuContext;

// Performs a pending save or load request at a safe point (a load does not
// return: it restarts the guest through the run loop).
void savestate_service_requests(CpuContext* ctx, u32 resume_pc);
void rollback_selfcheck_safe_point(CpuContext* ctx, u32 resume_pc);
bool rollback_take_pending_resume(CpuContext* ctx, u32* pc);
bool rollback_selfcheck_is_enabled(void);
// Arms the self-check from its settings variables before the guest runs.
void rollback_selfcheck_init(CpuContext* ctx, u32 bios_sum, u32 entry_pc);
// True while the self-check records a window, waits to reload or
// re-simulates (the SPU's samples of that time are not played).
bool rollback_selfcheck_is_busy(void);
