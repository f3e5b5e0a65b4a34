// Least form until the native tier exists: there is no native code, so no
// call runs, no shadow run is ever active and the call depth stays 0.
#include "native_tier/native_calls.h"

namespace {
u32 s_depth;
}

bool native_call(CpuContext*, u32) { return false; }
bool native_call_from_interpreter(CpuContext*, u32) { return false; }
u32 native_get_call_depth(void) { return s_depth; }
void native_set_call_depth(u32 depth) { s_depth = depth; }
bool native_fp_log_enabled(void) { return false; }
void native_ring_record(u32, const CpuContext*, const CpuContext*, bool) {}
u32 native_get_last_range_crc(u32* out) {
    if (out) *out = 0;
    return 0;
}
bool native_shadow_request_bail(void) { return false; }
void native_shadow_end_on_longjmp(void) {}
void native_shadow_end_at_switch(u64) {}
bool native_in_shadow(void) { return false; }
