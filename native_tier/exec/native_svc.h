// The runtime services behind service slots 0 to 3 and 16: calls back into
// guest code, interrupt checks and safe points from native code, cycle
// charging, and a native function's request to be reported as not handled.
#pragma once
#include "platform/types.h"

struct CpuContext;

extern "C" {
// Runs guest code from pc until control returns to stop through the active
// BIOS backend; 0 unless a boundary-crossing probe trips.
i32 native_svc_call_guest(CpuContext* ctx, u32 pc, u32 stop);
void native_svc_irq_check(CpuContext* ctx);
void native_svc_safe_point(CpuContext* ctx, u32 resume_pc);
void native_svc_add_cycles(u32 cycles);   // scaled by the clock ratio
void native_svc_request_fallback(void* unused, i32 a, i32 b);
}
