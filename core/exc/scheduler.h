// Guest-thread scheduler and the traps that end the run. main calls
// sched_run_loop once; it enters the active BIOS backend and is the landing
// point of the non-local exits (thread switches, state restores). Guest
// threads are the BIOS kernel's 192-byte thread control blocks in guest
// RAM; a switch saves the running context into the old block and unwinds
// to the loop, which restores the new one. PSX_HLE_SCHEDULER=0 (the switch
// record) runs each guest thread on a host fiber instead.
#pragma once
#include "core/abi/cpu_context.h"

// Escape codes of the run loop.
enum : u32 { SCHED_RUN_CURRENT = 0, SCHED_SWITCHED = 1, SCHED_RESTART = 2, SCHED_RETURNED = 3 };

void sched_run_loop(CpuContext* ctx);
void sched_restart_at_pc(u32 pc);
bool sched_restart_was_restore(void);
void sched_clear_restart_flag(void);
void sched_set_hle_scheduler_default(bool on);
bool sched_use_hle_scheduler(void);
void sched_set_exit_origin(const char* name);
const char* sched_get_exit_origin(void);
bool sched_loop_running(void);
// Unwinds to the run loop with an escape code (does not return).
[[noreturn]] void sched_escape(u32 code, u32 companion, u32 restart_pc);
// The block the loop returns to when the running thread's code returns.
void sched_set_switch_back(u32 tcb);
u32 sched_get_switch_back(void);

// Thread control blocks, through the context's bus slots.
void save_context_to_tcb(CpuContext* ctx, u32 tcb, u32 resume_pc);
u32 restore_context_from_tcb(CpuContext* ctx, u32 tcb);
u32 kernel_current_tcb(CpuContext* ctx);
void kernel_set_current_tcb(CpuContext* ctx, u32 tcb);
u32 kernel_tcb_at(CpuContext* ctx, u32 tcb);   // status word, 0 = not a block
bool kernel_tcb_valid(CpuContext* ctx, u32 tcb);

extern "C" {
// System calls of translated code; 0 continues after the instruction,
// nonzero leaves with ctx->pc. The second argument is not used.
i32 exc_syscall(CpuContext* ctx, u32 unused);
[[noreturn]] void exc_break(CpuContext* ctx, u32 code, u32 pc);
[[noreturn]] void exc_overflow(CpuContext* ctx);
[[noreturn]] void exc_address_error(CpuContext* ctx, u32 address, u32 pc);
}
// Writes text and a newline to psx_crash.txt, then the fatal halt.
[[noreturn]] void exc_crash_halt(const char* text);

// The thread-change system call has made tcb current: the parity trace's
// record of it.
void sched_trace_thread_change(CpuContext* ctx, u32 tcb);

// Legacy fiber mode (sched_fiber.cpp).
i32 sched_fiber_change_thread(CpuContext* ctx, u32 from, u32 to);
void* sched_current_fiber(void);
void sched_switch_to_fiber(void* fiber);
u32 sched_fiber_stack_kb(void);   // the switch record's PSX_FIBER_STACK_KB

