// Legacy guest-thread mode (PSX_HLE_SCHEDULER=0): each BIOS thread runs on
// a host fiber of its own, and a thread change switches fibers.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/abi/cpu_context.h"
#include "core/abi/bios_backend.h"
#include "core/exc/exc.h"
#include "core/exc/exc_internal.h"
#include "core/exc/scheduler.h"
#include "platform/switches.h"
#include "platform/fiber.h"

namespace {

constexpr u32 SLOTS = 32;
constexpr u32 TCB_IN_USE = 0x4000, TCB_FREE = 0x1000;

struct ThreadFiberSlot {
    u32 tcb;
    PsxFiber* fiber;
    // The fiber that last switched to this one; it gets control when this thread's code ends.
    PsxFiber* return_fiber;
    u32 return_tcb;
    CpuContext* ctx;
    u32 in_use;
    u32 owned;      // created here: may be deleted
    // Nothing is left to resume, so the next change to this block builds a new fiber.
    u32 finished;
};

struct FiberMode {
    ThreadFiberSlot slots[SLOTS];
    PsxFiber* thread_fiber;   // the emulation thread itself
};
FiberMode s_f;

ThreadFiberSlot* find_slot(u32 tcb) {
    for (ThreadFiberSlot& s : s_f.slots)
        if (s.in_use && s.tcb == tcb) return &s;
    return nullptr;
}

ThreadFiberSlot* allocate_slot(u32 tcb, CpuContext* ctx) {
    for (ThreadFiberSlot& s : s_f.slots) {
        if (s.in_use) continue;
        // Clears the whole slot, so no fiber pointer or flag of its former thread survives.
        s = ThreadFiberSlot{};
        s.tcb = tcb;
        s.ctx = ctx;
        s.in_use = 1;
        return &s;
    }
    exc_crash_halt("BIOS thread fiber table full");
}

ThreadFiberSlot* slot_for(u32 tcb, CpuContext* ctx) {
    ThreadFiberSlot* s = find_slot(tcb);
    return s ? s : allocate_slot(tcb, ctx);
}

// Runs on the new fiber's own stack. The slot it receives lies in a static array, so the pointer
// stays valid across switches. A zero resume PC runs no guest code and counts as finished at once.
void thread_fiber_entry(void* parameter) {
    ThreadFiberSlot* slot = static_cast<ThreadFiberSlot*>(parameter);
    CpuContext* ctx = slot->ctx;
    kernel_set_current_tcb(ctx, slot->tcb);
    const u32 resume = ctx->read32(slot->tcb + 136);
    if (resume == EXC_SENTINEL_PC) {
        char msg[160];
        std::snprintf(msg, sizeof msg, "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)", resume,
                      slot->tcb, "thread_fiber_entry dispatch");
        exc_crash_halt(msg);
    }
    const u32 pc = restore_context_from_tcb(ctx, slot->tcb);
    if (pc) backend_enter(ctx, pc);
    // The thread's code has finished.
    slot->finished = 1;
    if (slot->return_fiber) {
        kernel_set_current_tcb(ctx, slot->return_tcb);
        restore_context_from_tcb(ctx, slot->return_tcb);
        psx_fiber_switch(slot->return_fiber);
    }
    exc_crash_halt("BIOS thread fiber returned with no scheduler target");
}

}  // namespace

u32 sched_fiber_stack_kb(void) { return (u32)runtime_switches.fiber_stack_kb; }

void* sched_current_fiber(void) { return psx_fiber_current(); }
void sched_switch_to_fiber(void* fiber) { psx_fiber_switch(static_cast<PsxFiber*>(fiber)); }

i32 sched_fiber_change_thread(CpuContext* ctx, u32 d, u32 g) {
    // The host thread must become a fiber before it can switch to one, so the first thread change
    // converts it.
    if (!s_f.thread_fiber) {
        s_f.thread_fiber = psx_fiber_convert_thread();
        if (!s_f.thread_fiber) exc_crash_halt("psx_fiber_convert_thread failed");
    }
    PsxFiber* self = psx_fiber_current();
    ThreadFiberSlot* from = slot_for(d, ctx);
    from->fiber = self;
    // The emulation thread's own fiber was not created here and must not be deleted.
    from->owned = self != s_f.thread_fiber;
    from->finished = 0;
    const u32 d_status = ctx->read32(d);
    // Kept in a local on this fiber's stack, so the code after the switch still knows whether d
    // was saved, even if its status word has changed since.
    const bool saved = d_status == TCB_IN_USE;
    if (saved) save_context_to_tcb(ctx, d, ctx->gpr[GPR_RA]);
    // A thread that freed its own block has nothing to come back to; marking it finished forces a
    // new fiber if the block is used again.
    if (d_status == TCB_FREE) from->finished = 1;

    ThreadFiberSlot* to = find_slot(g);
    if (!to || !to->fiber || to->finished) {
        if (to && to->owned && to->fiber && to->fiber != self) psx_fiber_delete(to->fiber);
        // Frees the slot before allocating, so one block does not hold two slots.
        if (to) to->in_use = 0;
        to = allocate_slot(g, ctx);
        to->fiber = psx_fiber_create((size_t)sched_fiber_stack_kb() * 1024, thread_fiber_entry, to);
        if (!to->fiber) exc_crash_halt("psx_fiber_create failed for BIOS thread");
        to->owned = 1;
    }
    // Rewritten on each change, so a finishing thread goes back to whichever thread switched to it
    // last.
    to->return_fiber = self;
    to->return_tcb = d;
    kernel_set_current_tcb(ctx, g);
    sched_trace_thread_change(ctx, g);
    restore_context_from_tcb(ctx, g);
    // Returns only when some fiber switches back to this one. All fibers share one ctx, which by
    // then holds another thread's registers, so a saved thread must reload its own.
    psx_fiber_switch(to->fiber);

    // Back on this fiber.
    if (saved) {
        kernel_set_current_tcb(ctx, d);
        restore_context_from_tcb(ctx, d);
    }
    exc_finish_fiber_unwind();
    ctx->pc = 0;
    return 0;
}

