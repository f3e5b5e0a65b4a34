// Least form of the native runtime services, until native calls exist:
// guest calls run through the backend, interrupts are taken whenever they
// can be, cycles are charged as translated code charges them, and there is
// no running native call whose result a fallback request could change.
#include "native_tier/exec/native_svc.h"

#include "core/abi/bios_backend.h"
#include "core/dispatch/dispatch.h"
#include "core/exc/exc.h"
#include "core/time/charge.h"

i32 native_svc_call_guest(CpuContext* ctx, u32 pc, u32 stop) {
    const u32 tier = cpu_get_exec_tier();
    cpu_set_exec_tier(EXEC_TIER_TRANSLATED);
    backend_call_until(ctx, pc, stop);
    cpu_set_exec_tier(tier);
    return 0;
}

void native_svc_irq_check(CpuContext* ctx) {
    if (exc_irq_can_be_taken(ctx)) deliver_exception(ctx);
}

void native_svc_safe_point(CpuContext* ctx, u32 resume_pc) {
    if (exc_irq_can_be_taken(ctx)) exc_safe_point(ctx, resume_pc);
}

void native_svc_add_cycles(u32 cycles) {
    if (clock_ratio != 0x10000u) cpu_tu_scaled_add_cycles(cycles);
    else cpu_tu_add_and_flush_cycles(cycles);
}

void native_svc_request_fallback(void*, i32, i32) {}
