// Exception delivery at safe points. Translated code cannot be stopped at
// any instruction, so interrupts reach the guest only where it polls: block
// ends of translated code, the dispatchers and the interpreter. A poll
// settles the cycle batch, lets the host serve its requests, and when an
// interrupt can be taken runs the guest's handler nested on the host stack
// through the active BIOS backend, then decides whether the interrupted
// registers come back and hands a thread switch to the run loop.
#pragma once
#include "platform/types.h"

struct CpuContext;

// The EPC used when no resumable PC exists; a return there is special.
constexpr u32 EXC_SENTINEL_PC = 0x80000048u;

// Fallback paths that poll, besides translated code (site 0).
enum DeliverySite : u32 {
    SITE_TRANSLATED = 0, SITE_INTERP_BRANCH = 1, SITE_INTERP_MTC0 = 2, SITE_INTERP_SEQUENTIAL = 3,
    SITE_INTERP_STOP = 4, SITE_RETURN_POINT = 5, SITE_DISPATCH_END = 6,
};
extern u32 site_resume_pc;   // resume PC handed over by a fallback path
extern u32 delivery_site;

extern "C" {
// Safe points and handler exits, called by translated code.
void exc_safe_point(CpuContext* ctx, u32 pc);
void exc_safe_point_if_moved(CpuContext* ctx, u32 pc);
void exc_note_rfe(void);
void exc_check_rfe_unwind(CpuContext* ctx);
void exc_return_to_delivery(void);
}
bool exc_already_polled_at(u32 pc);
void deliver_exception(CpuContext* ctx);   // the poll itself

// The block end's test of whether a poll could do anything beyond counting
// (core/abi/unit_support.h). exc_poll_gate is nonzero while a handler runs,
// a deferred thread switch waits or the idle skip may act (or is not
// decided yet). exc_blocked_polls counts the polls that could not deliver;
// every SERVICE_EVERY-th one runs the host services, so that poll is always
// a full one. exc_quiet_polls counts the polls the test answered alone:
// each is an idle, blocked poll as the full poll would have counted it.
constexpr u32 EXC_SERVICE_EVERY = 16384;
// exc_poll_gate's bits besides the handler (1) and the waiting switch (2):
// the idle skip is on, or not decided yet.
constexpr u32 EXC_GATE_IDLE_SKIP = 1u << 2, EXC_GATE_UNDECIDED = 1u << 3;
// A host service waits for a safe point (a queued save or load): while it
// does, every poll is a full one and runs the services, so the request is
// served at the next safe point rather than thousands of polls later.
constexpr u32 EXC_GATE_SERVICES = 1u << 4;
void exc_want_services(bool wanted);
extern "C" {
extern u32 exc_poll_gate;
extern u32 exc_blocked_polls;
extern u64 exc_quiet_polls;
}
void exc_unwind_delivery(void);

bool exc_handler_active(void);
// The running handler has executed RFE: the dispatcher that regains
// control unwinds to the delivery (exc_check_rfe_unwind). Interpreted code
// ends its stretch at the jump that returns from the handler, so the
// interrupted code never runs on inside the handler's run, where the
// restore of the interrupted registers would undo its work.
bool exc_handler_returned(void);
u64 exc_get_delivery_serial(void);
u32 exc_get_last_resume_pc(void);
u32 exc_get_compiled_resume_pc(void);
u64 exc_get_last_poll_cycle(void);
u64 exc_get_poll_count(void);
u32 exc_get_blocked_poll_count(void);
u32 exc_get_delivery_site(void);
u32 exc_get_site_resume_pc(void);
void exc_set_resume_pc(u32 pc);
void exc_clear_frame_opportunities(void);   // each VBlank

void exc_enter_host_call(void);
u32 exc_leave_host_call(void);
u32 exc_get_host_call_depth(void);
void exc_set_host_call_depth(u32 depth);
void exc_clear_host_call_depth(void);

bool exc_is_safe_resume_pc(u32 pc);
bool exc_irq_can_be_taken(CpuContext* ctx);
bool exc_defer_switch_enabled(void);
bool exc_deferred_switch_pending(void);
void exc_get_delivery_stats(u64* decision_polls, u64* frame_opportunities, u32* handler_active,
                            u64* cycles_to_redelivery, u64* handler_runs, u64* nested_refusals);
void exc_get_poll_counters(u64* polls, u64* masked, u64* idle, u64* decision_polls, u64* decisions, u64* deliveries);
void exc_print_last_irq_context(const char* tag);

// What delivery asks of the devices, as the machine layer installs it:
// whether DMA channel 3 waits for CD-ROM data (a field of the delivery
// record) and dropping a VBlank hook run deferred to a safe point (state
// loads). Until then: never waiting, nothing to drop.
struct ExcDeviceHooks {
    bool (*cdrom_dma_waiting)(void);
    void (*clear_vblank_pending)(void);
};
void exc_install_device_hooks(const ExcDeviceHooks* hooks);   // null: none

void exc_reset(void);                  // start-up
void exc_reset_delivery_state(void);   // state loads, self-check reloads
void exc_reread_settings(void);        // tests: decide the idle skip again
