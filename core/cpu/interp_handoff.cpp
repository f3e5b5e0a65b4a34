// Calls made by interpreted code: the callee may run translated on the host
// stack (mixed ownership), natively, or through the BIOS backend's
// run-until-return, after which interpretation resumes at the return
// address. A guard on host stack depth unwinds the whole nest through the
// stop latch before the stack runs out; a callee that comes back anywhere
// but the return address with the caller's stack pointer stops the
// interpreter at that call.
#include "core/cpu/interp_handoff.h"
#include "core/cpu/mips.h"

#include <cstdlib>
#include <string>

#include "diag/run_report.h"
#include "core/abi/bios_backend.h"
#include "core/dispatch/boot_point.h"
#include "core/bus/code_validity.h"
#include "core/abi/cpu_context.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/dispatch_diag.h"
#include "core/exc/exc.h"
#include "core/abi/game_lookup.h"
#include "core/boot/game_profile.h"
#include "core/bus/memory.h"
#include "core/cpu/precise_slice.h"
#include "core/dispatch/native_port.h"
#include "platform/switches.h"
#include "platform/host_stack.h"

i32 mixed_call_depth = 0;

namespace {

struct HandoffState {
    u64 abnormal_returns = 0;      // callees that came back elsewhere
    u64 bailouts_reached = 0;      // bail-outs that reached their frame
    u64 deliveries_without_pc = 0; // return-point polls that left no PC
};
HandoffState s_h;


// Steps shared by the return-point polls: deliver at pc unless already
// polled there; 1 when control moved away from pc or a bail-out runs.
u32 poll_return_point(CpuContext* ctx, u32 pc, u32 site) {
    const u32 saved_pc = site_resume_pc, saved_site = delivery_site;
    cpu_dispatch_mark_polled();
    if (!exc_already_polled_at(pc)) {
        site_resume_pc = pc;
        delivery_site = site;
        deliver_exception(ctx);
        site_resume_pc = saved_pc;
        delivery_site = saved_site;
    }
    if (bios_stop_latch) return 1;
    u32 c = ctx->pc;
    if (c == 0 && pc != 0) {
        ctx->pc = pc;
        s_h.deliveries_without_pc++;
        c = pc;
    }
    if (c != 0 && ((c ^ pc) & 0x1FFFFFFFu) != 0) return 1;   // the handler switched context
    return 0;
}

}  // namespace

u32 cpu_interp_mixed_stack_limit(void) { return (u32)runtime_switches.mixed_stack_kb * 1024u; }

bool cpu_interp_call_translated(CpuContext* ctx, u32 target) {
    if (const GameProfile* gp = game_profile())
        if (target == gp->watched_site_b) cpu_site_counter_note(SITE_REENTRY_INTERP_B, clock_get_frame_count());
    if (!cpu_game_module.entry_valid(target)) return false;
    if (cpu_interp_mixed_owner() && platform_host_stack_in_use() > (size_t)runtime_switches.mixed_stack_kb * 1024u) {
        // Too deep: unwind the whole nest; the outermost dispatcher runs the callee.
        ctx->pc = target;
        bios_stop_latch = 1;
        return true;
    }
    mixed_call_depth++;
    const u32 tier = cpu_get_exec_tier();
    cpu_set_exec_tier(EXEC_TIER_TRANSLATED);
    const int ran = cpu_game_module.dispatch(ctx, target);
    cpu_set_exec_tier(tier);
    mixed_call_depth--;
    return ran != 0;
}

bool cpu_interp_check_return(CpuContext* ctx, u32 ret, u32 sp) {
    u32* r = ctx->gpr;
    if (bios_stop_latch) {
        if (ctx->pc == ret && r[GPR_SP] == sp) {   // the frame the bail-out unwound to
            s_h.bailouts_reached++;
            bios_stop_latch = 0;
            ctx->pc = 0;
            return false;
        }
        return true;
    }
    if (r[GPR_RA] == ret && r[GPR_SP] == sp) return false;
    bios_stop_latch = 1;
    bios_bails_raised++;
    s_h.abnormal_returns++;
    crash_note_hot_pair(ret, sp, r[GPR_RA], r[GPR_SP]);
    ctx->pc = r[GPR_RA];
    return true;
}

u32 cpu_interp_resume_at_return(CpuContext* ctx, u32 ret, u32* next_pc) {
    const u32 entry_pc = ctx->pc;
    ctx->pc = ret;
    if (poll_return_point(ctx, ret, SITE_RETURN_POINT)) return 1;
    ctx->pc = entry_pc;
    *next_pc = ret;
    return 0;
}

u32 cpu_interp_call_via_backend(CpuContext* ctx, u32 target, u32 ret, u32* next_pc) {
    ctx->pc = 0;
    const u32 tier = cpu_get_exec_tier();
    cpu_set_exec_tier(EXEC_TIER_TRANSLATED);
    backend_call_until(ctx, target, ret);
    cpu_set_exec_tier(tier);
    if (bios_stop_latch || ctx->pc != 0) return 1;
    ctx->pc = ret;
    if (poll_return_point(ctx, ret, SITE_RETURN_POINT)) return 1;
    ctx->pc = 0;
    *next_pc = ret;
    return 0;
}

u32 cpu_poll_at(CpuContext* ctx, u32 pc, u32 site) {
    if (poll_return_point(ctx, pc, site)) return 1;
    ctx->pc = pc;
    return 0;
}

u32 cpu_interp_hand_off_call(CpuContext* ctx, u32 pc, u32 insn, u32 target, u32* next_pc) {
    const bool jalr = mips::opcode(insn) == 0;
    if (lockstep_replay_active || cpu_precise_slice_active() || (jalr && ((insn >> 11) & 31) != GPR_RA)) {
        ctx->pc = target;   // the callee is interpreted
        return 1;
    }
    const u32 ret = pc + 8, sp = ctx->gpr[GPR_SP];
    ctx->pc = 0;
    bool ran = cpu_interp_call_translated(ctx, target);
    if (!ran) {
        ctx->pc = 0;
        ran = native_call_from_interpreter(ctx, target);
    }
    if (ran) {
        if (bios_stop_latch || ctx->pc != 0) return 1;
        if (cpu_interp_check_return(ctx, ret, sp)) return 1;
        return cpu_interp_resume_at_return(ctx, ret, next_pc);
    }
    if (cpu_interp_must_interpret(target) && (jalr || cpu_insn_is_known(cpu_fetch_word(target)))) {
        ctx->pc = target;
        return 1;
    }
    return cpu_interp_call_via_backend(ctx, target, ret, next_pc);
}

bool cpu_interp_must_interpret(u32 target) {
    u32 p = target & 0x1FFFFFFFu;
    if (p < MEM_RAM_MAX) p &= ram_mask;
    if (p <= 0xFFFF) return false;   // the kernel area never counts
    return mem_must_interpret(p);
}

bool cpu_insn_is_known(u32 word) {
    if (word == 0xFFFFFFFFu || word == 0xFFFFFFFDu) return false;
    const u32 op = word >> 26;
    if (op > 0x3A) return false;
    if (op == 0) {
        constexpr u64 known = (1ull << 0) | (0x7ull << 2) | (0xFull << 6) | (0x3ull << 12) | (0xFull << 16) |
                              (0xFull << 24) | (0xFFull << 32) | (0x3ull << 42);
        return (known >> (word & 0x3F)) & 1;
    }
    if (op == 1) {
        const u32 rt = (word >> 16) & 31;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    if (op >= 2 && op <= 16) return true;
    switch (op) {
    case 18: case 32: case 33: case 34: case 35: case 36: case 37: case 38:
    case 40: case 41: case 42: case 43: case 46: case 48: case 50: case 56: case 58:
        return true;
    default:
        return false;
    }
}

u64 cpu_interp_abnormal_returns(void) { return s_h.abnormal_returns; }
u64 cpu_interp_bailouts_reached(void) { return s_h.bailouts_reached; }
u64 cpu_interp_deliveries_without_pc(void) { return s_h.deliveries_without_pc; }

