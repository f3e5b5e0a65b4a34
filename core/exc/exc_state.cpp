// Exception delivery: queries, host-call depth, counters, the delivery
// record ring, resets and the lazily read switches.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/time/clock.h"
#include "core/dispatch/dispatch.h"
#include "core/exc/exc_internal.h"
#include "core/time/irq.h"
#include "core/cpu/lockstep.h"
#include "core/bus/memory.h"
#include "core/exc/scheduler.h"
#include "core/dispatch/modrt_port.h"
#include "core/dispatch/native_port.h"
#include "platform/switches.h"
#include "core/exc/savestate_port.h"
#include "core/exc/savestate_port.h"

// Holds the single state record that polls and deliveries work on, with the queries, counters and
// resets around it. A poll reads the resume addresses and flags kept here, a delivery changes them
// while its handler runs, and the queries let other modules ask where that stands without touching
// the record. The two resets share one helper for the delivery fields and differ in what else they
// clear. Neither empties the record ring, so the last deliveries can still be printed after a
// reset.
ExcState g_exc;
u32 exc_poll_gate = 0;
bool exc_services_wanted = false;
u32 exc_blocked_polls = 0;
u64 exc_quiet_polls = 0;
u32 site_resume_pc = 0;
u32 delivery_site = 0;

// A setting of 0 or more wins; a negative one leaves the choice to the run. Mode 3 makes
// same_thread compare thread blocks and the kind of exit, while mode 1 compares the EPC with the
// PC the handler left.
int exc_same_thread_mode(void) {
    const int mode = runtime_switches.same_thread_restore;
    if (mode >= 0) return mode;
    return (netplay_is_active() || rollback_selfcheck_is_enabled()) ? 3 : 1;
}

bool exc_clear_resume_latch_enabled(void) { return runtime_switches.exc_clear_resume_latch; }

bool exc_defer_switch_enabled(void) { return runtime_switches.defer_switch; }

// With -1 the next poll that gets past the masked check asks the clock module again, and the gate
// shows the undecided bit until then.
void exc_reread_settings(void) {
    g_exc.idle_skip = -1;
    exc_update_gate();
}

// Two reads: the word at 0x80000108 points to a cell, and that cell holds the thread block's
// address. A result of 0 never counts as the same thread and stops a switch from being handed
// over.
u32 exc_current_tcb(void) {
    const u32 cell = mem_read32(0x80000108u);
    return cell ? mem_read32(cell) : 0;
}

void exc_want_services(bool wanted) {
    exc_services_wanted = wanted;
    exc_update_gate();
}

bool exc_handler_active(void) { return g_exc.handler_active != 0; }
bool exc_handler_returned(void) { return g_exc.handler_active != 0 && g_exc.rfe_seen != 0; }
// Goes up once per handler run and is not set back by either reset.
u64 exc_get_delivery_serial(void) { return g_exc.delivery_serial; }
u32 exc_get_last_resume_pc(void) { return g_exc.last_resume_pc; }
u32 exc_get_compiled_resume_pc(void) { return g_exc.compiled_resume_pc; }
u64 exc_get_last_poll_cycle(void) { return g_exc.last_poll_cycle; }
u64 exc_get_poll_count(void) { return g_exc.polls + exc_quiet_polls; }
u32 exc_get_blocked_poll_count(void) { return exc_blocked_polls; }
u32 exc_get_delivery_site(void) { return delivery_site; }
u32 exc_get_site_resume_pc(void) { return site_resume_pc; }
bool exc_deferred_switch_pending(void) { return g_exc.deferred_switch_pending != 0; }

// A zero or misaligned address is ignored and the earlier one stays.
void exc_set_resume_pc(u32 pc) {
    if (pc == 0 || (pc & 3)) return;
    g_exc.compiled_resume_pc = pc;
    g_exc.last_resume_pc = pc;
}

void exc_clear_frame_opportunities(void) { g_exc.frame_opportunities = 0; }

void exc_enter_host_call(void) { g_exc.host_call_depth++; }
// Stops at 0, since a wrapped depth would make exc_is_safe_resume_pc refuse from then on.
u32 exc_leave_host_call(void) {
    if (g_exc.host_call_depth) g_exc.host_call_depth--;
    return g_exc.host_call_depth;
}
u32 exc_get_host_call_depth(void) { return g_exc.host_call_depth; }
void exc_set_host_call_depth(u32 depth) { g_exc.host_call_depth = depth; }
void exc_clear_host_call_depth(void) { g_exc.host_call_depth = 0; }

bool exc_is_safe_resume_pc(u32 pc) {
    if (modrt_in_hook_callback() || g_exc.host_call_depth) return false;
    // At a translated site the address itself is not examined.
    if (delivery_site == SITE_TRANSLATED) return true;
    if (g_exc.handler_active || native_get_call_depth() || bios_dispatch_depth > 1 || pc == 0 || (pc & 3)) return false;
    // Compares physical addresses: 0x80010000 and 0xA0010000 differ only in the top three bits and
    // so match.
    if (((pc ^ site_resume_pc) & 0x1FFFFFFFu) != 0) return false;
    return delivery_site >= 1 && delivery_site <= 6 && delivery_site != SITE_RETURN_POINT;
}

// Mirrors the tests in decide for hardware lines, but counts no refusal and leaves an expired
// deadline in place. A deferred switch answers true even with no line pending, because the next
// poll has work to do.
bool exc_irq_can_be_taken(CpuContext* ctx) {
    g_exc.can_be_taken_answers++;
    if (g_exc.deferred_switch_pending) return true;
    if (!(irq_stat & irq_mask & IRQ_LINES_MASK)) return false;
    const u32 sr = ctx->cop0[COP0_STATUS];
    if (!(sr & 1) || !(sr & 0x400)) return false;
    // A deadline set at cycle 1000 for the same request is 9192: cycle 9191 still refuses, 9192
    // does not.
    if (g_exc.redelivery_deadline && cycle_counter < g_exc.redelivery_deadline) return false;
    // A delivery whose EPC is the sentinel has a nonzero exit from the start, so nothing nests in
    // it.
    if (g_exc.handler_active && (g_exc.delivery_nesting >= 2 || g_exc.rfe_seen || g_exc.delivery_exit)) return false;
    return true;
}

void exc_get_delivery_stats(u64* decision_polls, u64* frame_opportunities, u32* handler_active, u64* cycles_to_redelivery,
                            u64* handler_runs, u64* nested_refusals) {
    if (decision_polls) *decision_polls = g_exc.decision_polls;
    if (frame_opportunities) *frame_opportunities = g_exc.frame_opportunities;
    if (handler_active) *handler_active = g_exc.handler_active;
    // An expired deadline gives 0, as the unsigned difference would wrap.
    if (cycles_to_redelivery)
        *cycles_to_redelivery = g_exc.redelivery_deadline > cycle_counter ? g_exc.redelivery_deadline - cycle_counter : 0;
    if (handler_runs) *handler_runs = g_exc.handler_runs;
    if (nested_refusals) *nested_refusals = g_exc.nested_refusals;
}

void exc_get_poll_counters(u64* polls, u64* masked, u64* idle, u64* decision_polls, u64* decisions, u64* deliveries) {
    if (polls) *polls = g_exc.polls + exc_quiet_polls;
    if (masked) *masked = g_exc.masked_polls;
    // Quiet polls count both as polls and as idle ones.
    if (idle) *idle = g_exc.idle_polls + exc_quiet_polls;
    if (decision_polls) *decision_polls = g_exc.decision_polls;
    if (decisions) *decisions = g_exc.decisions;
    if (deliveries) *deliveries = g_exc.deliveries;
}

void exc_print_last_irq_context(const char* tag) {
    const u64 n = g_exc.ring_seq < IRQ_RING ? g_exc.ring_seq : IRQ_RING;
    for (u64 i = 0; i < n; ++i) {
        // Walks back from the newest record: with ring_seq at 5000 the first index is 4999 & 4095
        // = 903.
        const IrqContextRecord& r = g_exc.ring[(g_exc.ring_seq - 1 - i) & (IRQ_RING - 1)];
        if (!r.vb) continue;
        std::fprintf(stderr,
                     "corvane: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x epc=%08x "
                     "v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                     tag ? tag : "?", (unsigned long long)r.seq, (unsigned long long)r.cyc, r.restored, r.same_thr,
                     r.reason, r.exit_pc, r.epc, r.v0_exit, r.v0_saved, r.v1_exit, r.v1_saved);
        std::fflush(stderr);
        return;
    }
}

namespace {
// What a state load resets as well as start-up.
void clear_delivery_state(void) {
    g_exc.handler_active = 0;
    g_exc.delivery_nesting = 0;
    g_exc.redelivery_deadline = 0;
    g_exc.deferred_switch_pending = 0;
    g_exc.deferred_from_tcb = g_exc.deferred_to_tcb = 0;
    exc_update_gate();
    g_exc.compiled_resume_pc = 0;
    g_exc.last_resume_pc = 0;
    g_exc.delivery_epc = 0;
    g_exc.delivery_exit = EXIT_NONE;
    g_exc.rfe_seen = 0;
    g_exc.switch_reason = 0;
    g_exc.delivering_fiber = nullptr;
    // The jump buffer lives in run_handler's stack frame. With null here the unwind functions
    // return instead of jumping into a frame that may be gone.
    g_exc.delivery_point = nullptr;
    g_exc.idle_skip = -1;   // the setting is taken again at the next poll
    site_resume_pc = 0;
    delivery_site = 0;
    // Zero could match a poll at cycle 0 and make exc_already_polled_at skip it.
    g_exc.last_poll_cycle = ~0ull;
    g_exc.frame_opportunities = 0;
}
}  // namespace

namespace {
bool no_cdrom_wait(void) { return false; }
void nothing_pending(void) {}
constexpr ExcDeviceHooks k_no_devices = {no_cdrom_wait, nothing_pending};
}  // namespace

ExcDeviceHooks g_exc_devices = k_no_devices;
// The hooks are copied, and null brings back the defaults. Both members must be set, because
// callers use them without a check.
void exc_install_device_hooks(const ExcDeviceHooks* hooks) { g_exc_devices = hooks ? *hooks : k_no_devices; }

void exc_reset(void) {
    clear_delivery_state();
    bios_dispatch_depth = 0;
    g_exc.polls = g_exc.masked_polls = g_exc.idle_polls = g_exc.decision_polls = g_exc.decisions = 0;
    g_exc.deliveries = g_exc.deliveries_line0 = g_exc.deliveries_line2 = 0;
    exc_blocked_polls = 0;
    exc_quiet_polls = 0;
    std::memset(g_exc.refusals, 0, sizeof g_exc.refusals);
    g_exc.nested_refusals = 0;
    g_exc.handler_runs = 0;
    g_exc.can_be_taken_answers = 0;
    irq_reset();   // I_STAT, I_MASK, the VBlank phase and count, the SIO mark
}

// Unlike exc_reset, leaves the interrupt registers, the BIOS dispatch depth and the handler run
// count alone.
void exc_reset_delivery_state(void) {
    clear_delivery_state();
    g_exc.polls = g_exc.masked_polls = g_exc.idle_polls = g_exc.decision_polls = g_exc.decisions = 0;
    g_exc.deliveries = g_exc.deliveries_line0 = g_exc.deliveries_line2 = 0;
    exc_blocked_polls = 0;
    exc_quiet_polls = 0;
    std::memset(g_exc.refusals, 0, sizeof g_exc.refusals);
    // A decision poll raises this count before it runs the host services. The last line of
    // decision_path lowers it only when above 0, so clearing it inside a poll does not take it
    // negative there.
    lockstep_suspend = 0;
    g_exc_devices.clear_vblank_pending();
}
