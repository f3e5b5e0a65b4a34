// Least form until the periodic capture and autocompile exist: no periodic
// capture runs, no trigger is installed and native code checks nothing.
// The seed count is the capture store's (capture/).
#include "native_tier/native_frame.h"

#include <initializer_list>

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
    for (u64* out : {unit, suppressed, none, sr_blocked, delivered, entered})
        if (out) *out = 0;
}
