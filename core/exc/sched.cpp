// The guest run loop, its non-local exits and the thread control blocks.
#include "core/exc/scheduler.h"

#include <csetjmp>
#include <cstdio>
#include <string>

#include "diag/fatal.h"
#include "core/abi/bios_backend.h"
#include "core/dispatch/dispatch.h"
#include "core/exc/exc.h"
#include "core/time/irq.h"
#include "core/dispatch/modrt_port.h"
#include "core/dispatch/native_port.h"
#include "platform/switches.h"
#include "core/exc/savestate_port.h"

namespace {

constexpr u32 TCB_SIZE = 192;
// Register r sits at 12 + 4 * (r - 1), since register 0 has no word: register 1 is at 12 and
// register 31 at 132, just below the PC at 136.
constexpr u32 TCB_REGS = 12, TCB_PC = 136, TCB_HI = 140, TCB_LO = 144, TCB_SR = 148, TCB_CAUSE = 152;
constexpr u32 K0 = 26;

struct Scheduler {
    std::jmp_buf loop_point;
    CpuContext* ctx;
    volatile u32 escape;
    volatile u32 companion;
    volatile u32 restart_pc;
    u32 switch_back;
    bool restored_from_state;
    bool running;
    const char* exit_origin;
    bool hle_default = true;
};
Scheduler s_s;

u32 rd(CpuContext* ctx, u32 a) { return ctx->read32(a); }
void wr(CpuContext* ctx, u32 a, u32 v) { ctx->write32(a, v); }

// After a long jump: nothing of the abandoned host frames is still running.
void reset_after_long_jump(void) {
    // The long jump skips the returns that would have lowered these depths and cleared these
    // flags, so they are zeroed here, before the loop enters the guest again.
    exc_clear_host_call_depth();
    ModHookContext none{};
    modrt_restore_hook_context(&none);
    native_shadow_end_on_longjmp();
    bios_dispatch_depth = 0;
    bios_stop_latch = 0;
    events_running = 0;
    native_set_call_depth(0);
    cycle_sink = nullptr;
    translated_depth = 0;
    cycle_batch = 0;
    cpu_set_in_interpreter(false);
    cpu_set_exec_tier(EXEC_TIER_NONE);
}

[[noreturn]] void sentinel_in_tcb(u32 tcb, u32 pc, const char* where) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)", pc, tcb, where);
    exc_crash_halt(msg);
}

}  // namespace

void sched_run_loop(CpuContext* ctx) {
    s_s.ctx = ctx;
    s_s.running = true;
    s_s.escape = SCHED_RUN_CURRENT;
    // The first pass gets 0 and goes straight on. Each sched_escape lands here again with 1, and
    // the loop then acts on the escape code stored before the jump. ctx is not changed after
    // setjmp, so it still holds its value then.
    if (setjmp(s_s.loop_point) != 0) reset_after_long_jump();
    for (;;) {
        if (s_s.escape == SCHED_RETURNED) break;
        u32 pc;
        // A restart keeps the registers already in ctx and loads no thread block. A zero
        // restart_pc falls through to the current thread's block instead.
        if (s_s.escape == SCHED_RESTART && s_s.restart_pc) {
            pc = s_s.restart_pc;
            ctx->pc = pc;
            exc_set_resume_pc(pc);
        } else {
            const u32 t = kernel_current_tcb(ctx);
            if (kernel_tcb_valid(ctx, t)) {
                pc = restore_context_from_tcb(ctx, t);
                if (pc == 0 || pc == EXC_SENTINEL_PC) {
                    char msg[128];
                    std::snprintf(msg, sizeof msg, "scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", t, pc);
                    exc_crash_halt(msg);
                }
            } else {
                // Without a valid current block, as when the table's base or size still reads
                // zero, ctx already holds the state to run.
                pc = ctx->pc;
            }
            ctx->pc = pc;
        }
        s_s.escape = SCHED_RUN_CURRENT;
        backend_enter(ctx, pc);

        // The guest's top-level call returned.
        const u32 back = s_s.switch_back;
        // When thread A has switched to B, switch_back is A; once B's code returns, A becomes
        // current and the next pass loads its saved context. The value is cleared first, so one
        // switch gives at most one return.
        if (kernel_tcb_valid(ctx, back) && back != kernel_current_tcb(ctx)) {
            s_s.switch_back = 0;
            kernel_set_current_tcb(ctx, back);
            s_s.escape = SCHED_SWITCHED;
            continue;
        }
        u32 resume = 0;
        if (rollback_take_pending_resume(ctx, &resume)) {
            s_s.restart_pc = resume;
            s_s.escape = SCHED_RESTART;
            continue;
        }
        s_s.escape = SCHED_RETURNED;
    }
    s_s.running = false;
}

// The jump target lives in sched_run_loop's frame, so jumping is valid only while the loop runs.
// The fields must be set before the jump, as nothing after it executes. Host frames in between are
// dropped without unwinding, so they must hold no objects that need a destructor.
void sched_escape(u32 code, u32 companion, u32 restart_pc) {
    if (!s_s.running) crash_fatal_halt("scheduler: a guest thread switch or restart happened outside the run loop");
    s_s.escape = code;
    s_s.companion = companion;
    s_s.restart_pc = restart_pc;
    std::longjmp(s_s.loop_point, 1);
}

void sched_restart_at_pc(u32 pc) {
    if (pc == 0 || pc == EXC_SENTINEL_PC) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
        exc_crash_halt(msg);
    }
    // Set before the escape, which does not return; it stays set until sched_clear_restart_flag.
    s_s.restored_from_state = true;
    exc_set_resume_pc(pc);
    sched_escape(SCHED_RESTART, 0, pc);
}

bool sched_restart_was_restore(void) { return s_s.restored_from_state; }
void sched_clear_restart_flag(void) { s_s.restored_from_state = false; }
bool sched_loop_running(void) { return s_s.running; }
void sched_set_switch_back(u32 tcb) { s_s.switch_back = tcb; }
u32 sched_get_switch_back(void) { return s_s.switch_back; }

void sched_set_hle_scheduler_default(bool on) { s_s.hle_default = on; }

// A negative switch value means no choice was made and takes the default. 1 selects the run-loop
// scheduler, and any other value selects fibers.
bool sched_use_hle_scheduler(void) {
    const int v = runtime_switches.hle_scheduler;
    return v < 0 ? s_s.hle_default : v == 1;
}

// Keeps the pointer, not a copy, so the string must stay alive. Null leaves the earlier name in
// place.
void sched_set_exit_origin(const char* name) {
    if (name) s_s.exit_origin = name;
}
const char* sched_get_exit_origin(void) { return s_s.exit_origin; }

// Thread control blocks.

u32 kernel_current_tcb(CpuContext* ctx) {
    const u32 cell = rd(ctx, 0x80000108u);
    return cell ? rd(ctx, cell) : 0;
}

void kernel_set_current_tcb(CpuContext* ctx, u32 tcb) {
    const u32 cell = rd(ctx, 0x80000108u);
    if (cell) wr(ctx, cell, tcb);
}

bool kernel_tcb_valid(CpuContext* ctx, u32 tcb) {
    const u32 base = rd(ctx, 0x80000110u), size = rd(ctx, 0x80000114u);
    if (!base || !size) return false;
    // The subtraction is unsigned, so an address below the base wraps to a large offset and
    // normally fails the size test. With base 0x8000E000 and size 768, 0x8000E0C0 gives offset 192
    // and passes, while 0x8000E0C4 gives 196 and fails the remainder test.
    const u32 off = tcb - base;
    return off < size && off % TCB_SIZE == 0;
}

u32 kernel_tcb_at(CpuContext* ctx, u32 tcb) { return kernel_tcb_valid(ctx, tcb) ? rd(ctx, tcb) : 0; }

// Register 26 is left out: its word in the block stays untouched, and the restore puts the resume
// PC in that register.
void save_context_to_tcb(CpuContext* ctx, u32 t, u32 resume) {
    if (resume == EXC_SENTINEL_PC) sentinel_in_tcb(t, resume, "save_context_to_tcb");
    for (u32 r = 1; r < 32; ++r)
        if (r != K0) wr(ctx, t + TCB_REGS + 4 * (r - 1), ctx->gpr[r]);
    wr(ctx, t + TCB_PC, resume);
    wr(ctx, t + TCB_HI, ctx->hi);
    wr(ctx, t + TCB_LO, ctx->lo);
    const u32 sr = ctx->cop0[COP0_STATUS];
    // Stores the status as exception entry would leave it, with the low mode bits pushed up by
    // two: 0x401 becomes 0x404. The restore pops them again, so the two shifts must stay paired.
    wr(ctx, t + TCB_SR, (sr & ~0x3Fu) | ((sr << 2) & 0x3Fu));
    wr(ctx, t + TCB_CAUSE, ctx->cop0[COP0_CAUSE]);
}

u32 restore_context_from_tcb(CpuContext* ctx, u32 t) {
    for (u32 r = 1; r < 32; ++r)
        if (r != K0) ctx->gpr[r] = rd(ctx, t + TCB_REGS + 4 * (r - 1));
    ctx->hi = rd(ctx, t + TCB_HI);
    ctx->lo = rd(ctx, t + TCB_LO);
    const u32 saved = rd(ctx, t + TCB_SR);
    // Pops the mode bits: 0x404 gives back 0x401. Bits 4 and 5 come out as zero.
    ctx->cop0[COP0_STATUS] = (saved & ~0x3Fu) | ((saved >> 2) & 0xFu);
    ctx->cop0[COP0_CAUSE] = rd(ctx, t + TCB_CAUSE);
    // The interrupt input follows the controller, whatever was saved.
    ctx->cop0[COP0_CAUSE] = (ctx->cop0[COP0_CAUSE] & ~CAUSE_IP2) | ((irq_stat & irq_mask & IRQ_LINES_MASK) ? CAUSE_IP2 : 0);
    irq_update_cause();
    const u32 resume = rd(ctx, t + TCB_PC);
    ctx->gpr[K0] = resume;
    if (resume == EXC_SENTINEL_PC) sentinel_in_tcb(t, resume, "restore_context_from_tcb");
    return resume;
}

