// Least form until overlay capture and autocompile exist: nothing is
// captured, no trigger is installed and native code checks nothing.
#include "native_tier/native_frame.h"

#include <initializer_list>

void capture_autocap_tick(void) {}

const AutocompileTrigger* autocompile_get_trigger(void) {
    static const AutocompileTrigger k_none = {nullptr};
    return &k_none;
}

void native_get_irq_check_stats(u64* unit, u64* suppressed, u64* none, u64* sr_blocked, u64* delivered, u64* entered) {
    for (u64* out : {unit, suppressed, none, sr_blocked, delivered, entered})
        if (out) *out = 0;
}
