// Least form until the periodic capture and autocompile exist: no periodic
// capture runs and no trigger is installed. The interrupt-check counters
// are native execution's.
// The seed count is the capture store's (capture/).
#include "native_tier/native_frame.h"

#include "native_tier/exec/native_exec.h"

void capture_autocap_tick(void) {}

void capture_get_autocap_status(bool* enabled, u32* compile_requests, u64* last_dispatch_delta) {
    if (enabled) *enabled = false;
    if (compile_requests) *compile_requests = 0;
    if (last_dispatch_delta) *last_dispatch_delta = 0;
}

const AutocompileTrigger* autocompile_get_trigger(void) {
    static const AutocompileTrigger k_none = {nullptr};
    return &k_none;
}

void native_get_irq_check_stats(u64* unit, u64* suppressed, u64* none, u64* sr_blocked, u64* delivered, u64* entered) {
    NativeExecStats s;
    native_exec_get_stats(&s);
    const u64 values[] = {s.irq_unit, s.irq_supp, s.irq_none, s.irq_sr, s.irq_deliv, s.irq_enter};
    u64* outs[] = {unit, suppressed, none, sr_blocked, delivered, entered};
    for (int i = 0; i < 6; ++i)
        if (outs[i]) *outs[i] = values[i];
}
