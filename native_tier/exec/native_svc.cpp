// The runtime services behind service slots 0 to 3 and 16. Native code may
// poll for interrupts far more often than the translated code it stands
// for, so its checks pass a gate first: unit calls from the interpreter
// and shadow runs never deliver, and the settings may suppress checks,
// let only every N-th through, space them by a cycle budget or ignore a
// lone CD-ROM interrupt.
#include "native_tier/exec/native_svc.h"

#include "core/abi/bios_backend.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/dispatch_diag.h"
#include "core/exc/exc.h"
#include "core/time/charge.h"
#include "core/time/idle_skip.h"
#include "core/time/irq.h"
#include "native_tier/cache/candidate_internal.h"
#include "native_tier/exec/native_exec_internal.h"
#include "platform/host_stack.h"

namespace {

constexpr u32 CDROM_BIT = 1u << IRQ_CDROM;

void note_crossing(CpuContext* ctx, u32 pc, u32 stop, u32 op) {
    if (!cpu_xprobe_watching(pc)) return;
    const XprobeCrossing c{op, 0, stop, pc, ctx->gpr[GPR_SP], ctx->gpr[GPR_RA], (u32)native_call_stack_depth(),
                           (u32)(platform_host_stack_in_use() / 1024)};
    cpu_xprobe_note_crossing(&c);
}

bool suppress(void) {
    g_nx.stats.irq_suppressed++;
    g_nx.stats.irq_supp++;
    return false;
}

// The common gate; true when the check may deliver.
bool gate_passes(CpuContext* ctx) {
    const NativeExecSettings& s = g_nx.settings;
    if (g_nx.unit_depth > 0) {
        g_nx.stats.irq_unit++;
        return false;
    }
    if (g_nx.shadow_active) return suppress();
    if (s.irq_suppress) {
        if (s.irq_rate == 0) return suppress();
        if (++g_nx.rate_counter % s.irq_rate != 0) return suppress();
    }
    if (s.irq_no_cdrom && (irq_stat & irq_mask) == CDROM_BIT) return suppress();
    if (s.irq_budget) {
        const u64 now = clock_now();
        if (g_nx.last_check != NATIVE_NEVER && now - g_nx.last_check < s.irq_budget) return suppress();
        g_nx.last_check = now;
    }
    if ((irq_stat & irq_mask) == 0) {
        g_nx.stats.irq_none++;
        return false;
    }
    if ((ctx->cop0[COP0_STATUS] & 0x401) != 0x401) {
        g_nx.stats.irq_sr++;
        return false;
    }
    if (!exc_irq_can_be_taken(ctx)) {
        g_nx.stats.irq_deliv++;
        return false;
    }
    g_nx.stats.irq_enter++;
    return true;
}

// With CD-ROM deferral the delivered interrupt is another one: the CD-ROM
// request is held back for the delivery and pending again afterwards.
template <typename Deliver>
void deliver_deferring_cdrom(Deliver deliver) {
    const bool hold = g_nx.settings.irq_defer_cdrom && (irq_stat & CDROM_BIT);
    if (hold) irq_stat &= ~CDROM_BIT;
    deliver();
    if (hold) irq_stat |= CDROM_BIT;
}

}  // namespace

bool native_safe_point_is_interior(const CpuContext* ctx, u32 pc) {
    if (pc == ctx->gpr[GPR_RA]) return true;
    const i32 depth = native_call_stack_depth();
    if (depth == 0) return false;
    const OverlayCandidate& c = g_cand.table[native_call_stack_at(depth - 1)];
    if (c.seg != (pc & 0xE0000000u)) return false;
    const u32 p = pc & 0x1FFFFFFFu;
    for (i32 i = 0; i < c.nranges; ++i)
        if (p >= c.range_start[i] && p - c.range_start[i] < c.range_length[i]) return true;
    return false;
}

void native_release_idle_hold(void) {
    if (g_nx.idle_holds == 0) return;
    g_nx.idle_holds--;
    clock_idle_skip_suppress(false);
}

i32 native_svc_call_guest(CpuContext* ctx, u32 pc, u32 stop) {
    note_crossing(ctx, pc, stop, 0);
    const u32 tier = cpu_get_exec_tier();
    cpu_set_exec_tier(EXEC_TIER_TRANSLATED);
    backend_call_until(ctx, pc, stop);
    cpu_set_exec_tier(tier);
    note_crossing(ctx, pc, stop, 1);
    return 0;   // the probe halts the run itself when it trips
}

void native_svc_irq_check(CpuContext* ctx) {
    if (!gate_passes(ctx)) return;
    deliver_deferring_cdrom([ctx] { deliver_exception(ctx); });
}

void native_svc_safe_point(CpuContext* ctx, u32 resume_pc) {
    if (!gate_passes(ctx)) return;
    const bool hold = native_safe_point_is_interior(ctx, resume_pc);
    if (hold) {
        clock_idle_skip_suppress(true);
        g_nx.idle_holds++;
    }
    deliver_deferring_cdrom([ctx, resume_pc] { exc_safe_point(ctx, resume_pc); });
    if (hold) native_release_idle_hold();
}

void native_svc_add_cycles(u32 cycles) {
    if (clock_ratio != 0x10000u) cpu_tu_scaled_add_cycles(cycles);
    else cpu_tu_add_and_flush_cycles(cycles);
}

void native_svc_request_fallback(void*, i32, i32) { g_nx.fallback = true; }
