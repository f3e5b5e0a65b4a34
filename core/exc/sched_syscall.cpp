// System calls of translated code: the critical sections and thread changes
// the runtime answers itself, and the guest's own handler for the rest.
#include <cstdio>

#include "core/abi/cpu_context.h"
#include "core/abi/bios_backend.h"
#include "core/exc/exc.h"
#include "core/exc/exc_internal.h"
#include "core/exc/scheduler.h"
#include "core/dispatch/native_port.h"
#include "diag/trace.h"

namespace {

constexpr u32 TCB_IN_USE = 0x4000;
constexpr u32 BEV = 1u << 22;

// The thread change cannot happen: go on with the current thread's saved
// state (or with EPC when there is no thread).
i32 return_into_current_thread(CpuContext* ctx) {
    const u32 t = kernel_current_tcb(ctx);
    if (!t) {
        u32& sr = ctx->cop0[COP0_STATUS];
        sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        ctx->pc = ctx->cop0[COP0_EPC];
        return 1;
    }
    for (u32 r = 1; r < 32; ++r) ctx->gpr[r] = ctx->read32(t + 12 + 4 * (r - 1));
    ctx->hi = ctx->read32(t + 140);
    ctx->lo = ctx->read32(t + 144);
    const u32 saved = ctx->read32(t + 148);
    ctx->cop0[COP0_STATUS] = (saved & ~0x3Fu) | ((saved >> 2) & 0xFu);
    ctx->pc = ctx->read32(t + 136);
    if (exc_handler_active()) {
        // The handler is over: the interrupted thread goes on from its block.
        g_exc.delivery_exit = EXIT_SYSCALL_SWITCH;
        exc_unwind_delivery();
    }
    return 1;
}

i32 change_thread(CpuContext* ctx) {
    if (exc_handler_active()) return return_into_current_thread(ctx);
    const u32 d = kernel_current_tcb(ctx), g = ctx->gpr[GPR_A1];
    if (!kernel_tcb_valid(ctx, d) || !kernel_tcb_valid(ctx, g) || ctx->read32(g) != TCB_IN_USE)
        return return_into_current_thread(ctx);
    if (d == g) {
        ctx->pc = 0;
        return 0;
    }
    if (!sched_use_hle_scheduler()) return sched_fiber_change_thread(ctx, d, g);
    if (native_shadow_request_bail()) return 1;
    if (ctx->read32(d) == TCB_IN_USE) save_context_to_tcb(ctx, d, ctx->gpr[GPR_RA]);
    kernel_set_current_tcb(ctx, g);
    sched_trace_thread_change(ctx, g);
    sched_set_switch_back(d);
    sched_escape(SCHED_SWITCHED, g, 0);
}

}  // namespace

void sched_trace_thread_change(CpuContext* ctx, u32 tcb) {
    if (trace_parity_is_enabled())
        trace_parity_record_event(PARITY_YIELD, ctx->pc, ctx->gpr[GPR_RA], ctx->gpr[GPR_SP], tcb, ctx->read32);
}

i32 exc_syscall(CpuContext* ctx, u32) {
    u32& sr = ctx->cop0[COP0_STATUS];
    const u32 number = ctx->gpr[GPR_A0];
    switch (number) {
    case 1:   // enter critical section
        ctx->gpr[GPR_V0] = sr & 1;
        sr &= ~1u;
        ctx->pc = 0;
        return 0;
    case 2:   // exit critical section
        sr |= 0x401;
        ctx->pc = 0;
        return 0;
    case 3:
        return change_thread(ctx);
    default:
        break;
    }
    if (ctx->read32(0x80000080u) == 0) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "SYSCALL %u with no handler @ PC=0x%08X", number, ctx->pc);
        exc_crash_halt(msg);
    }
    ctx->cop0[COP0_EPC] = ctx->pc;
    ctx->cop0[COP0_CAUSE] = (ctx->cop0[COP0_CAUSE] & ~0x7Cu) + 0x20;
    const bool bev = (sr & BEV) != 0;
    sr = (sr & ~0x3Fu) | ((sr << 2) & 0x3Fu);
    backend_enter(ctx, bev ? 0xBFC00180u : 0x80000080u);
    return 1;
}
