// Least form until the periodic capture and autocompile exist: the periodic
// capture's switch is kept, but no snapshot is taken and no trigger is
// installed. The interrupt-check counters are the tier's status
// (native_diag.cpp).
// The seed count is the capture store's (capture/).
#include "native_tier/native_frame.h"

namespace {
bool s_autocap_enabled = false;
}

void capture_autocap_tick(void) {}
void capture_set_autocap_enabled(bool on) { s_autocap_enabled = on; }

void capture_get_autocap_status(bool* enabled, u32* compile_requests, u64* last_dispatch_delta) {
    if (enabled) *enabled = s_autocap_enabled;
    if (compile_requests) *compile_requests = 0;
    if (last_dispatch_delta) *last_dispatch_delta = 0;
}

const AutocompileTrigger* autocompile_get_trigger(void) {
    static const AutocompileTrigger k_none = {nullptr};
    return &k_none;
}
