// The native compile tier's per-frame steps that the host frame pump runs,
// and the native-code interrupt-check counters the post-load probe prints.
#pragma once
#include "platform/types.h"

// The periodic overlay capture's step, and its switch (the bootstrap sets
// it: on only when an autocompile command is configured).
void capture_autocap_tick(void);
void capture_set_autocap_enabled(bool on);
// The periodic capture's status: its switch, the compile requests it made
// and the dirty-dispatch delta of its last check (each pointer may be
// null); and the number of DMA seeds it holds.
void capture_get_autocap_status(bool* enabled, u32* compile_requests, u64* last_dispatch_delta);
i32 capture_get_seed_count(void);
// The autocompile trigger: how the periodic capture and the frame pump
// reach the autocompile runs. The pump calls `poll` once per frame, just
// after the capture's step.
struct AutocompileTrigger {
    const char* name;                 // "gcc"
    bool (*is_configured)(void);      // a command is configured
    bool (*start_run)(void);          // true when a run was started
    bool (*is_running)(void);         // a run is in progress (running or done, not yet closed)
    void (*poll)(void);               // publishes a prepared module, closes a finished run
};
const AutocompileTrigger* autocompile_get_trigger(void);
// Counters of the interrupt check in native overlay code (null outputs are
// skipped): units checked, suppressed, nothing pending, status-register
// blocked, delivered, handler entries.
void native_get_irq_check_stats(u64* unit, u64* suppressed, u64* none, u64* sr_blocked, u64* delivered,
                                u64* entered);
