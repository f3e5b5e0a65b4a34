// Exception delivery: the poll at a safe point, the decision, the delivery
// with the handler run nested on the host stack, the after-handler rules and
// the hand-over of thread switches to the run loop.
#include <csetjmp>
#include <cstring>

#include "core/time/charge.h"
#include "core/time/clock.h"
#include "core/abi/bios_backend.h"
#include "core/dispatch/boot_point.h"
#include "core/dispatch/dispatch.h"
#include "core/exc/exc_internal.h"
#include "core/boot/game_profile.h"
#include "core/time/idle_skip.h"
#include "core/time/irq.h"
#include "core/cpu/lockstep.h"
#include "core/bus/memory.h"
#include "core/exc/scheduler.h"
#include "core/time/vblank.h"
#include "core/dispatch/modrt_port.h"
#include "core/dispatch/native_port.h"
#include "core/exc/savestate_port.h"
#include "core/cpu/mips.h"

namespace {

// Polls that cannot deliver run the host services only this often.
constexpr u32 SERVICE_EVERY = EXC_SERVICE_EVERY;
static_assert((SERVICE_EVERY & (SERVICE_EVERY - 1)) == 0, "the block end's test masks the count");
// Status: boot exception vectors; the hardware interrupt's mask bit (the
// input of Cause bit 10); the current interrupt enable (bit 0) and the three
// KU/IE pairs (bits 5..0) that exception entry pushes by two bits and a
// return pops.
constexpr u32 BEV = 1u << 22;
constexpr u32 SR_IM_HW = CAUSE_IP2;
constexpr u32 SR_IEC = 1u;
constexpr u32 SR_KUIE_STACK = 0x3Fu;
constexpr u32 SR_KUIE_CURRENT_PREVIOUS = 0xFu;
// Cause: the exception code field (bits 6..2; 0 = interrupt) and the two
// software interrupts (bits 9..8, under the same bits of Status).
constexpr u32 CAUSE_EXCCODE_MASK = 0x7Cu;
constexpr u32 SOFTWARE_INTERRUPTS = CAUSE_SOFTWARE;
// The handler's vectors: the ROM one under BEV, else the RAM stub whose
// two words (lui/addiu) name the handler.
constexpr u32 VECTOR_ROM = 0xBFC00180u, VECTOR_STUB = 0x80000080u;
// Cycles before the same request may be delivered again, and before another.
constexpr u64 REDELIVER_SAME_REQUEST = 8192, REDELIVER_OTHER = 128;
// A thread control block's status word while the thread is in use.
constexpr u32 TCB_STATUS_IN_USE = 0x4000u;
// An EPC outside the kernel area (physical 0x0000-0xFFFF).
constexpr u32 OUTSIDE_KERNEL_AREA = 0x1FFF0000u;

bool irq_pending(void) { return (irq_stat & irq_mask & IRQ_LINES_MASK) != 0; }
u32 software_pending(const CpuContext* ctx) { return ctx->cop0[COP0_CAUSE] & ctx->cop0[COP0_STATUS] & SOFTWARE_INTERRUPTS; }

bool resumable(u32 pc) { return pc != 0 && (pc & 3) == 0 && pc != EXC_SENTINEL_PC; }

bool in_ram_or_rom(u32 pc) {
    const u32 p = pc & 0x1FFFFFFFu;
    return p < mem_get_ram_size() || (p >= 0x1FC00000u && p < 0x1FC80000u);
}

void run_services(CpuContext* ctx, u32 pc) {
    savestate_service_requests(ctx, pc);
    rollback_selfcheck_safe_point(ctx, pc);
}

void record_resume(void) {
    g_exc.last_resume_pc = site_resume_pc ? site_resume_pc : g_exc.compiled_resume_pc;
    g_exc.last_poll_cycle = cycle_counter;
}

// A poll that cannot deliver: the host services still run now and then.
void blocked_poll(CpuContext* ctx, u32 pc) {
    if (++exc_blocked_polls % SERVICE_EVERY == 0 || exc_services_wanted) run_services(ctx, pc);
}

void refuse(RefusalReason why) {
    g_exc.refusals[why]++;
    if (g_exc.handler_active) g_exc.nested_refusals++;
}

// Delivery step 1: the record of this delivery.
IrqContextRecord* open_record(CpuContext* ctx) {
    IrqContextRecord* r = &g_exc.ring[g_exc.ring_seq & (IRQ_RING - 1)];
    std::memset(r, 0, sizeof *r);
    r->seq = g_exc.ring_seq++;
    r->cyc = cycle_counter;
    r->frame = clock_get_frame_count();
    r->i_stat = irq_stat;
    r->i_mask = irq_mask;
    r->status = ctx->cop0[COP0_STATUS];
    const GameProfile* gp = game_profile();
    if (gp) mem_peek32(gp->irq_sample_word, &r->sample);
    r->cd_wait = g_exc_devices.cdrom_dma_waiting() ? 1 : 0;
    r->vb = (irq_stat & irq_mask & 1) ? 1 : 0;
    r->dma_depth = (u32)dma_active_depth;
    return r;
}

// Delivery step 6: where the handler starts.
u32 handler_vector(CpuContext* ctx, u32 status_before) {
    if (status_before & BEV) return VECTOR_ROM;
    const u32 w0 = ctx->read32(VECTOR_STUB), w1 = ctx->read32(VECTOR_STUB + 4);
    const u32 vector = mips::lui(mips::imm_unsigned(w0)) + mips::imm_signed(w1);   // lui + addiu
    const u32 reg = mips::rt(w1);
    if (reg) ctx->gpr[reg] = vector;
    return vector;
}

// What a nested handler run must not disturb for the code it interrupted.
struct NestedSaved {
    void* fiber;
    i32 switch_reason;
    bool in_interpreter;
    bool site_cleared;
    u32 site_resume_pc;
    u32 compiled_resume_pc;
    u32 exec_tier;
    i32 dispatch_depth;
    std::jmp_buf* point;
    ModHookContext hooks;
    u32 host_call_depth;
};

// Delivery step 8: runs the handler, coming back here on every unwind.
void run_handler(CpuContext* ctx, u32 vector, IrqContextRecord* rec, const NestedSaved* saved) {
    std::jmp_buf point;
    g_exc.delivery_point = &point;
    volatile u32 entry = vector;
    for (;;) {
        switch (setjmp(point)) {
        case 0:
            backend_enter(ctx, entry);
            return;
        case 2:   // the guest abandoned the handler for a saved context: go on there
            modrt_restore_hook_context(&saved->hooks);
            g_exc.host_call_depth = saved->host_call_depth;
            rec->reentries++;
            bios_dispatch_depth = 0;
            entry = ctx->pc;
            continue;
        default:   // the handler is over
            modrt_restore_hook_context(&saved->hooks);
            g_exc.host_call_depth = saved->host_call_depth;
            bios_dispatch_depth = 0;
            return;
        }
    }
}

bool same_thread(CpuContext* ctx, u32 tcb_before, u32 tcb_after) {
    const bool exit_by_return = g_exc.delivery_exit == EXIT_RFE || g_exc.delivery_exit == EXIT_SYSCALL_SWITCH;
    const bool epc_matches = g_exc.delivery_epc != 0 && ((g_exc.delivery_epc ^ ctx->pc) & 0x1FFFFFFFu) == 0;
    const bool same_tcb = tcb_before != 0 && tcb_before == tcb_after;
    switch (exc_same_thread_mode()) {
    case 3: return exit_by_return && same_tcb;
    case 2: return g_exc.delivery_exit != EXIT_SENTINEL && epc_matches && same_tcb;
    case 1: return g_exc.delivery_exit != EXIT_SENTINEL && epc_matches;
    default: return false;
    }
}

struct SavedRegs {
    u32 gpr[32];
    u32 hi, lo;
};

// Delivery step 1: count it and open its record.
IrqContextRecord* count_delivery(CpuContext* ctx) {
    g_exc.deliveries++;
    if (irq_stat & irq_mask & (1u << IRQ_VBLANK)) g_exc.deliveries_line0++;
    if (irq_stat & irq_mask & (1u << IRQ_CDROM)) g_exc.deliveries_line2++;
    return open_record(ctx);
}

// Delivery step 3: Cause and Status as the CPU's exception entry leaves them.
void enter_exception(CpuContext* ctx, u32 status_before) {
    ctx->cop0[COP0_CAUSE] = (ctx->cop0[COP0_CAUSE] & ~CAUSE_EXCCODE_MASK & ~CAUSE_IP2) | (irq_pending() ? CAUSE_IP2 : 0);
    ctx->cop0[COP0_STATUS] = (status_before & ~SR_KUIE_STACK) | ((status_before & SR_KUIE_CURRENT_PREVIOUS) << 2);
    g_exc.rfe_seen = 0;
}

// Delivery step 4: the EPC. The resume PC the poll offered (or, right after
// a state restore, the context's PC) when it is guest code; else the
// sentinel, a no-op the handler returns to.
u32 choose_epc(CpuContext* ctx, IrqContextRecord* rec) {
    u32 offered = site_resume_pc ? site_resume_pc : g_exc.compiled_resume_pc;
    if (offered == 0 && sched_restart_was_restore()) {
        const u32 pc = ctx->pc;
        if (pc && !(pc & 3) && in_ram_or_rom(pc)) offered = pc;
    }
    u32 epc;
    if (offered && !(offered & 3) && in_ram_or_rom(offered)) {
        epc = offered;
        g_exc.delivery_exit = EXIT_NONE;
    } else {
        mem_host_write32(EXC_SENTINEL_PC, 0);
        epc = EXC_SENTINEL_PC;
        g_exc.delivery_exit = EXIT_SENTINEL;
    }
    ctx->cop0[COP0_EPC] = epc;
    rec->offered = offered;
    rec->epc = epc;
    rec->sp = ctx->gpr[GPR_SP];
    rec->site = delivery_site;
    return epc;
}

// Delivery step 7: the state of the interrupted run that the nested handler
// run replaces, and its own starting values.
void save_nested_state(NestedSaved* saved) {
    saved->fiber = g_exc.delivering_fiber;
    saved->switch_reason = g_exc.switch_reason;
    g_exc.delivering_fiber = sched_current_fiber();
    g_exc.switch_reason = 0;
    if (bios_stop_latch) g_exc.stop_latch_clears++;
    bios_stop_latch = 0;
    saved->in_interpreter = cpu_in_interpreter();
    cpu_set_in_interpreter(false);
    saved->site_cleared = exc_clear_resume_latch_enabled();
    saved->site_resume_pc = site_resume_pc;
    if (saved->site_cleared) site_resume_pc = 0;
    saved->compiled_resume_pc = g_exc.compiled_resume_pc;
    saved->exec_tier = cpu_get_exec_tier();
    cpu_set_exec_tier(EXEC_TIER_TRANSLATED);
    saved->dispatch_depth = bios_dispatch_depth;
    bios_dispatch_depth = 0;
    saved->point = g_exc.delivery_point;
    modrt_save_hook_context(&saved->hooks);
    saved->host_call_depth = g_exc.host_call_depth;
    g_exc.delivery_serial++;
    g_exc.handler_runs++;
}

// Delivery step 9: put back what the nested run replaced.
void restore_nested_state(const NestedSaved& saved) {
    g_exc.delivering_fiber = saved.fiber;
    g_exc.switch_reason = saved.switch_reason;
    cpu_set_in_interpreter(saved.in_interpreter);
    g_exc.delivery_point = saved.point;
    if (saved.site_cleared) site_resume_pc = saved.site_resume_pc;
    g_exc.compiled_resume_pc = saved.compiled_resume_pc;
    cpu_set_exec_tier(saved.exec_tier);
    bios_dispatch_depth = saved.dispatch_depth;
}

// Delivery step 10: whose registers the guest goes on with. The interrupted
// ones come back when the handler ended at the sentinel or the same thread
// goes on; an RFE to the sentinel in the same thread also drops (or, after
// a restore, re-aims) the PC.
void settle_registers(CpuContext* ctx, const SavedRegs& regs, u32 tcb_before, u32 tcb_after, IrqContextRecord* rec) {
    bool verdict = same_thread(ctx, tcb_before, tcb_after);
    if (g_exc.delivery_epc == EXC_SENTINEL_PC && tcb_before && tcb_before == tcb_after &&
        (g_exc.delivery_exit == EXIT_RFE || g_exc.delivery_exit == EXIT_SYSCALL_SWITCH)) {
        if (sched_restart_was_restore()) {
            const u32 pc = g_exc.compiled_resume_pc ? g_exc.compiled_resume_pc : g_exc.last_resume_pc;
            if (pc) ctx->pc = pc;
        } else {
            ctx->pc = 0;
        }
        verdict = true;
    }
    const bool restore = g_exc.delivery_exit == EXIT_SENTINEL || verdict;
    rec->exit_pc = ctx->pc;
    rec->reason = g_exc.delivery_exit;
    rec->same_thr = verdict;
    rec->restored = restore;
    rec->v0_exit = ctx->gpr[GPR_V0];
    rec->v0_saved = regs.gpr[GPR_V0];
    rec->v1_exit = ctx->gpr[GPR_V1];
    rec->v1_saved = regs.gpr[GPR_V1];
    rec->ra_exit = ctx->gpr[GPR_RA];
    rec->ra_saved = regs.gpr[GPR_RA];
    if (restore) {
        std::memcpy(ctx->gpr, regs.gpr, sizeof regs.gpr);
        ctx->hi = regs.hi;
        ctx->lo = regs.lo;
    }
    rec->cycle_after = cycle_counter;
}

// Delivery step 11: leave the exception (a handler that left interrupts
// disabled gets its KU/IE stack popped) and the nesting.
void leave_exception(CpuContext* ctx, bool was_active) {
    g_exc.rfe_seen = 0;
    g_exc.delivery_exit = EXIT_NONE;
    u32& sr = ctx->cop0[COP0_STATUS];
    if (!(sr & SR_IEC)) sr = (sr & ~SR_KUIE_STACK) | ((sr >> 2) & SR_KUIE_CURRENT_PREVIOUS);
    g_exc.handler_active = was_active;
    exc_update_gate();
    if (g_exc.delivery_nesting > 0) g_exc.delivery_nesting--;
}

// Delivery step 12: not at once again for the same request; soon for
// another one; at once while SIO0 (line 7) is involved.
void schedule_redelivery(u32 istat_at_delivery) {
    const u32 acknowledged = istat_at_delivery & ~irq_stat;
    if (irq_pending() && irq_stat == istat_at_delivery) g_exc.redelivery_deadline = cycle_counter + REDELIVER_SAME_REQUEST;
    else if ((irq_stat & (1u << IRQ_SIO0)) || (acknowledged & (1u << IRQ_SIO0))) g_exc.redelivery_deadline = 0;
    else g_exc.redelivery_deadline = cycle_counter + REDELIVER_OTHER;
}

// Delivery step 13: a thread switch the handler made. Inside host calls (or
// away from the kernel area) it is deferred to the next poll with the
// interrupted thread's registers back; otherwise the run loop takes it over
// now (does not return).
void hand_over_switch(CpuContext* ctx, const SavedRegs& regs, u32 status_before, u32 tcb_before, u32 tcb_after,
                      u32 epc_now) {
    if (!sched_use_hle_scheduler() || !tcb_before || !tcb_after || tcb_before == tcb_after) return;
    if (ctx->read32(tcb_after) != TCB_STATUS_IN_USE) return;
    if (native_shadow_request_bail()) return;
    const bool inside_host_call = native_get_call_depth() != 0 || bios_dispatch_depth != 0;
    if (exc_defer_switch_enabled() && ((epc_now & OUTSIDE_KERNEL_AREA) || inside_host_call) && resumable(epc_now)) {
        std::memcpy(ctx->gpr, regs.gpr, sizeof regs.gpr);
        ctx->hi = regs.hi;
        ctx->lo = regs.lo;
        ctx->cop0[COP0_STATUS] = status_before;
        ctx->pc = epc_now;
        kernel_set_current_tcb(ctx, tcb_before);
        g_exc.deferred_from_tcb = tcb_before;
        g_exc.deferred_to_tcb = tcb_after;
        g_exc.deferred_switch_pending = 1;
        exc_update_gate();
        g_exc.compiled_resume_pc = 0;
        return;
    }
    g_exc.compiled_resume_pc = 0;
    cpu_set_in_interpreter(false);
    lockstep_suspend = lockstep_suspend > 0 ? lockstep_suspend - 1 : 0;
    sched_escape(SCHED_SWITCHED, tcb_after, 0);
}

// One delivery: the handler of the interrupt runs nested on the host stack
// through the active BIOS backend, in the steps above.
void deliver(CpuContext* ctx) {
    cpu_lockstep_note_interrupt();   // a recording with an interrupt cannot be compared
    IrqContextRecord* rec = count_delivery(ctx);
    const u32 istat_at_delivery = irq_stat;

    // 2. Nesting.
    const bool was_active = g_exc.handler_active != 0;
    g_exc.delivery_nesting++;
    g_exc.handler_active = 1;
    exc_update_gate();

    const u32 status_before = ctx->cop0[COP0_STATUS];
    enter_exception(ctx, status_before);
    const u32 epc_saved = g_exc.delivery_epc;
    g_exc.delivery_epc = choose_epc(ctx, rec);

    // 5. The interrupted registers and thread.
    SavedRegs regs;
    std::memcpy(regs.gpr, ctx->gpr, sizeof regs.gpr);
    regs.hi = ctx->hi;
    regs.lo = ctx->lo;
    const u32 tcb_before = exc_current_tcb();

    // 6-9. Vector, the nested run, and back.
    const u32 vector = handler_vector(ctx, status_before);
    NestedSaved saved;
    save_nested_state(&saved);
    run_handler(ctx, vector, rec, &saved);
    restore_nested_state(saved);

    const u32 tcb_after = exc_current_tcb();
    settle_registers(ctx, regs, tcb_before, tcb_after, rec);
    leave_exception(ctx, was_active);
    schedule_redelivery(istat_at_delivery);
    const u32 epc_now = g_exc.delivery_epc;
    g_exc.delivery_epc = epc_saved;
    if (!was_active) hand_over_switch(ctx, regs, status_before, tcb_before, tcb_after, epc_now);
}

// Poll step 7's attempt at a deferred switch; false when the poll must end.
bool attempt_deferred_switch(CpuContext* ctx) {
    if (!sched_use_hle_scheduler()) return true;
    const u32 from = g_exc.deferred_from_tcb, to = g_exc.deferred_to_tcb;
    if (!from || !to || kernel_current_tcb(ctx) != from) {
        g_exc.deferred_switch_pending = 0;
        exc_update_gate();
        return true;
    }
    if (delivery_site != SITE_TRANSLATED || !resumable(g_exc.last_resume_pc)) return true;
    if (native_shadow_request_bail()) return false;
    g_exc.deferred_switch_pending = 0;
    exc_update_gate();
    g_exc.deferred_from_tcb = g_exc.deferred_to_tcb = 0;
    save_context_to_tcb(ctx, from, g_exc.last_resume_pc);
    kernel_set_current_tcb(ctx, to);
    g_exc.compiled_resume_pc = 0;
    cpu_set_in_interpreter(false);
    lockstep_suspend = lockstep_suspend > 0 ? lockstep_suspend - 1 : 0;
    sched_escape(SCHED_SWITCHED, to, 0);
}

// Step 8.
void decide(CpuContext* ctx) {
    const u32 sr = ctx->cop0[COP0_STATUS];
    const bool pending = irq_pending();
    const u32 sw = software_pending(ctx);
    if (!pending && !sw) return;
    g_exc.decisions++;
    if (g_exc.handler_active) {
        if (g_exc.delivery_nesting >= 2) return refuse(REFUSE_NESTING);
        if (g_exc.rfe_seen) return refuse(REFUSE_RETURNED);
        if (g_exc.delivery_exit != EXIT_NONE) return refuse(REFUSE_EXITED);
        if (!(sr & SR_IEC)) return refuse(REFUSE_DISABLED);
    }
    if (g_exc.redelivery_deadline) {
        if (cycle_counter < g_exc.redelivery_deadline) return refuse(REFUSE_DEADLINE);
        g_exc.redelivery_deadline = 0;
    }
    if (!(sr & SR_IEC)) return refuse(REFUSE_DISABLED);
    if (((sr & SR_IM_HW) && pending) || sw) deliver(ctx);
    else refuse(REFUSE_DISABLED);
}

// Steps 7 and 8 with lockstep recording suspended.
void decision_path(CpuContext* ctx, bool full) {
    if (full) {
        record_resume();
        lockstep_suspend++;
        g_exc.decision_polls++;
        clock_check_vblank();
        if (!irq_pending()) clock_idle_skip_check(ctx, g_exc.last_resume_pc);
        if (!g_exc.handler_active) {
            run_services(ctx, g_exc.last_resume_pc);
            if (g_exc.deferred_switch_pending) {
                if (!attempt_deferred_switch(ctx)) {
                    lockstep_suspend--;
                    return;
                }
            } else {
                g_exc.frame_opportunities++;
            }
        }
    }
    decide(ctx);
    lockstep_suspend = lockstep_suspend > 0 ? lockstep_suspend - 1 : 0;
}

}  // namespace

void deliver_exception(CpuContext* ctx) {
    clock_flush_pending();
    g_exc.polls++;
    const u32 sr = ctx->cop0[COP0_STATUS];
    bool pending = irq_pending();
    if (!g_exc.handler_active && !g_exc.deferred_switch_pending && pending && (!(sr & SR_IEC) || !(sr & SR_IM_HW))) {
        g_exc.masked_polls++;
        blocked_poll(ctx, g_exc.compiled_resume_pc);
        return;
    }
    if (g_exc.idle_skip < 0) {
        g_exc.idle_skip = clock_idle_skip_enabled() ? 1 : 0;
        exc_update_gate();
    }
    if (g_exc.handler_active) {
        if (sr & SR_IEC) decision_path(ctx, true);
        return;
    }
    if (!pending && !software_pending(ctx) && !g_exc.deferred_switch_pending) {
        if (g_exc.idle_skip) {
            record_resume();
            clock_idle_skip_check(ctx, g_exc.last_resume_pc);
        }
        pending = irq_pending();
        if (!pending) {
            g_exc.idle_polls++;
            blocked_poll(ctx, site_resume_pc ? site_resume_pc : g_exc.compiled_resume_pc);
            return;
        }
    }
    if (pending && !g_exc.deferred_switch_pending) {
        record_resume();
        lockstep_suspend++;
        if (++g_exc.decision_polls % SERVICE_EVERY == 0 || exc_services_wanted) run_services(ctx, g_exc.last_resume_pc);
        decision_path(ctx, false);
        return;
    }
    decision_path(ctx, true);
}

void exc_safe_point(CpuContext* ctx, u32 pc) {
    const u32 saved = g_exc.compiled_resume_pc;
    g_exc.compiled_resume_pc = pc;
    deliver_exception(ctx);
    g_exc.compiled_resume_pc = saved;
}

bool exc_already_polled_at(u32 pc) {
    return cycle_counter == g_exc.last_poll_cycle && ((pc ^ g_exc.last_resume_pc) & 0x1FFFFFFFu) == 0;
}

void exc_safe_point_if_moved(CpuContext* ctx, u32 pc) {
    if (!exc_already_polled_at(pc)) exc_safe_point(ctx, pc);
}

void exc_note_rfe(void) {
    if (g_exc.handler_active != 1) return;
    g_exc.rfe_seen = 1;
    if (g_exc.delivery_exit != EXIT_SENTINEL) g_exc.delivery_exit = EXIT_RFE;
}

namespace {
[[noreturn]] void jump_to_delivery(int code) {
    std::longjmp(*g_exc.delivery_point, code);
}
}  // namespace

void exc_check_rfe_unwind(CpuContext* ctx) {
    if (!g_exc.rfe_seen || !g_exc.handler_active || ctx->pc == EXC_SENTINEL_PC || !g_exc.delivery_point) return;
    if (sched_current_fiber() != g_exc.delivering_fiber) return;
    g_exc.rfe_seen = 0;
    if (g_exc.delivery_exit == EXIT_SENTINEL) g_exc.delivery_exit = EXIT_RFE;
    native_shadow_end_at_switch(g_exc.delivery_serial);
    jump_to_delivery(1);
}

namespace {
void unwind(int code) {
    if (!g_exc.handler_active || !g_exc.delivery_point) return;
    native_shadow_end_at_switch(g_exc.delivery_serial);
    void* current = sched_current_fiber();
    if (g_exc.delivering_fiber && g_exc.delivering_fiber != current) {
        // The delivering fiber finishes the unwind when it runs again.
        g_exc.switch_reason = code;
        sched_switch_to_fiber(g_exc.delivering_fiber);
        return;
    }
    jump_to_delivery(code);
}
}  // namespace

void exc_unwind_delivery(void) { unwind(1); }

void exc_return_to_delivery(void) {
    if (g_exc.handler_active != 1) return;
    unwind(2);
}

// The fiber mode's hand-back: an unwind recorded while this fiber was away.
void exc_finish_fiber_unwind(void) {
    const int code = g_exc.switch_reason;
    if (!code || !g_exc.delivery_point || sched_current_fiber() != g_exc.delivering_fiber) return;
    g_exc.switch_reason = 0;
    jump_to_delivery(code);
}
