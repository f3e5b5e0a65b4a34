// State of exception delivery shared by its source files. Not for other
// modules: they use core/exc/exc.h.
#pragma once
#include <csetjmp>

#include "core/exc/exc.h"

struct IrqContextRecord {
    u64 seq;
    u64 cyc;
    u32 frame;
    u32 i_stat, i_mask;
    u32 status;
    u32 sample;
    u32 cd_wait;
    u32 vb;
    u32 dma_depth;
    u32 offered;
    u32 epc;
    u32 exit_pc;
    u32 reason;
    u32 same_thr;
    u32 restored;
    u32 v0_exit, v0_saved, v1_exit, v1_saved;
    u32 ra_exit, ra_saved;
    u32 reentries;
    u32 sp;
    u32 site;
    u64 cycle_after;
};

enum RefusalReason : u32 { REFUSE_NESTING, REFUSE_RETURNED, REFUSE_EXITED, REFUSE_DISABLED, REFUSE_DEADLINE, REFUSE_COUNT };
enum DeliveryExit : u32 { EXIT_NONE = 0, EXIT_RFE = 1, EXIT_SYSCALL_SWITCH = 2, EXIT_SENTINEL = 3 };

constexpr u32 IRQ_RING = 4096;

struct ExcState {
    u8 handler_active;
    i32 delivery_nesting;
    i32 rfe_seen;
    u32 delivery_exit;
    u32 delivery_epc;
    void* delivering_fiber;
    i32 switch_reason;
    u64 redelivery_deadline;
    u32 compiled_resume_pc;
    u32 last_resume_pc;
    u64 last_poll_cycle;
    u32 host_call_depth;
    u8 deferred_switch_pending;
    u32 deferred_from_tcb, deferred_to_tcb;
    std::jmp_buf* delivery_point;
    u64 delivery_serial;
    int idle_skip;   // -1 not determined yet

    // Counters.
    u64 polls, masked_polls, idle_polls, decision_polls, decisions, deliveries;
    u64 frame_opportunities;
    u64 deliveries_line0, deliveries_line2;
    u64 refusals[REFUSE_COUNT];
    u64 nested_refusals;
    u64 handler_runs;
    u64 stop_latch_clears;
    u64 can_be_taken_answers;

    IrqContextRecord ring[IRQ_RING];
    u64 ring_seq;
};
extern ExcState g_exc;

// exc_poll_gate from the state it summarises: after every change of
// handler_active, deferred_switch_pending or idle_skip.
extern bool exc_services_wanted;
inline void exc_update_gate(void) {
    exc_poll_gate = (g_exc.handler_active != 0) | (g_exc.deferred_switch_pending != 0) << 1 |
                    (g_exc.idle_skip > 0 ? EXC_GATE_IDLE_SKIP : 0) | (g_exc.idle_skip < 0 ? EXC_GATE_UNDECIDED : 0) |
                    (exc_services_wanted ? EXC_GATE_SERVICES : 0);
}
extern ExcDeviceHooks g_exc_devices;

// Settings, read once.
int exc_same_thread_mode(void);
bool exc_clear_resume_latch_enabled(void);
// The current thread block as delivery reads it (0 when none).
u32 exc_current_tcb(void);
// Fiber mode: finish an unwind that another fiber recorded for this one.
void exc_finish_fiber_unwind(void);
