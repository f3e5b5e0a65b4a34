// What the guest machine core asks of the save-state subsystem at guest
// safe points, the rollback self-check's hooks and the netplay session
// query. The save-state subsystem sits above the machine: it installs its
// port at start-up. Until it does (or for entries it leaves null) nothing
// is ever requested, the self-check is off and no session is active.
#pragma once
#include "platform/types.h"

struct CpuContext;

struct SaveStatePort {
    void (*service_requests)(CpuContext* ctx, u32 resume_pc);
    void (*selfcheck_safe_point)(CpuContext* ctx, u32 resume_pc);
    bool (*take_pending_resume)(CpuContext* ctx, u32* pc);
    bool (*selfcheck_is_enabled)(void);
    int (*netplay_is_active)(void);
    bool (*selfcheck_is_busy)(void);        // recording, reloading or re-simulating
    bool (*netplay_is_resimulating)(void);
};
void savestate_install_port(const SaveStatePort* port);   // null: none

// Performs a pending save or load request at a safe point (a load does not
// return: it restarts the guest through the run loop).
void savestate_service_requests(CpuContext* ctx, u32 resume_pc);
void rollback_selfcheck_safe_point(CpuContext* ctx, u32 resume_pc);
bool rollback_take_pending_resume(CpuContext* ctx, u32* pc);
bool rollback_selfcheck_is_enabled(void);
// A netplay session is running (nonzero).
int netplay_is_active();
// The self-check records a window, waits to reload or re-simulates (the
// SPU's samples of that time are not played).
bool rollback_selfcheck_is_busy(void);
// A session re-simulates frames it already ran.
bool netplay_is_resimulating(void);
