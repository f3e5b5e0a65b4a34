// Save and load requests and the service that carries them out at guest
// safe points. Hotkeys, the menu and start-up only queue a request; the
// exception-delivery safe point serves it between guest instructions.
// A save needs a PC the guest can resume at and is deferred up to 2 s when
// there is none; a load takes a backup of the machine, loads the slot and
// restarts the guest at the loaded PC (it does not return), or puts the
// backup back. Emulation thread only.
#pragma once
#include "platform/types.h"

struct CpuContext;

// Queue a request: 1 when queued, 0 when refused (not configured, a slot
// outside 0..11, a load under the legacy thread scheduler). A save queued
// over another replaces it; a save and a load may both wait (save first).
i32 savestate_request_save(i32 slot);
i32 savestate_request_load(i32 slot);
// The entry points of hotkeys, the menu and start-up.
i32 savestate_request_save_local(i32 slot);
i32 savestate_request_load_local(i32 slot);
bool savestate_request_pending(void);
i32 savestate_pending_load_slot(void);   // -1: none
i32 savestate_pending_save_slot(void);   // -1: none

// Serves the queued save, then the queued load, at a safe point whose
// guest resumes at `resume_pc` (0: the safe point has none).
void savestate_serve_requests(CpuContext* ctx, u32 resume_pc);
// Installs the service as the core's safe-point hook.
void savestate_install_safe_point(void);

// Tests: a clock in milliseconds and the restart of the guest at a PC
// (which must not return); null entries keep the real ones.
struct SaveStateServiceSeams {
    u64 (*now_ms)(void);
    void (*restart_at_pc)(u32 pc);
};
void savestate_service_set_seams(const SaveStateServiceSeams* seams);
// Tests: forgets every request and deferral.
void savestate_service_reset(void);
