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
// The autocompile trigger: its per-frame callback, when installed, is called
// once per frame by the pump.
struct AutocompileTrigger {
    void (*per_frame)(void);   // null: none installed
};
const AutocompileTrigger* autocompile_get_trigger(void);
// Counters of the interrupt check in native overlay code (null outputs are
// skipped): units checked, suppressed, nothing pending, status-register
// blocked, delivered, handler entries.
void native_get_irq_check_stats(u64* unit, u64* suppressed, u64* none, u64* sr_blocked, u64* delivered,
                                u64* entered);
