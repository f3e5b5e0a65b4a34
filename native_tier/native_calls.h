// What the guest machine core asks of the native compile tier: running a
// native overlay function for a guest address, its call depth, and the
// interpreter shadow runs that verify native code.
#pragma once
#include "platform/types.h"

struct CpuContext;

// Runs a native function for pc; true when it ran (ctx->pc = next PC).
bool native_call(CpuContext* ctx, u32 pc);
bool native_call_from_interpreter(CpuContext* ctx, u32 pc);
u32 native_get_call_depth(void);
void native_set_call_depth(u32 depth);   // the run loop resets it after a long jump
// The call log of the general dispatch.
bool native_fp_log_enabled(void);
void native_ring_record(u32 pc, const CpuContext* before, const CpuContext* after, bool ran);
u32 native_get_last_range_crc(u32* out);
// Shadow runs.
bool native_shadow_request_bail(void);
void native_shadow_end_on_longjmp(void);
void native_shadow_end_at_switch(u64 stamp);
bool native_in_shadow(void);
