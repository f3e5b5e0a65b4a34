// Calls made by interpreted code (JAL, JALR linking into ra): the callee
// may run translated on the host stack, natively, or through the BIOS
// backend, and interpretation resumes at the return address. Also the
// return-point poll the dispatchers share.
#pragma once
#include "core/dispatch/dispatch.h"
#include "core/exc/exc.h"
#include "core/exc/quiet_poll.h"
#include "platform/switches.h"
#include "platform/types.h"

extern i32 mixed_call_depth;   // translated calls made from the interpreter on the host stack

// After a call instruction wrote its link and ran its delay slot: 0 with
// *next_pc = the return address when the callee ran to completion, 1 when
// the next PC is in ctx->pc (the callee is to be interpreted, or control
// went elsewhere).
u32 cpu_interp_hand_off_call(CpuContext* ctx, u32 pc, u32 insn, u32 target, u32* next_pc);
// The translated game function for target, run on the host stack under the
// stack guard; false when there is none.
bool cpu_interp_call_translated(CpuContext* ctx, u32 target);
// True when interpretation must stop after a handed-off call.
bool cpu_interp_check_return(CpuContext* ctx, u32 ret, u32 sp);
u32 cpu_interp_resume_at_return(CpuContext* ctx, u32 ret, u32* next_pc);
u32 cpu_interp_call_via_backend(CpuContext* ctx, u32 target, u32 ret, u32* next_pc);
// Polls for delivery at pc as the given site: 0 when execution stays at pc
// (ctx->pc = pc), 1 when it moved or a bail-out is in progress.
u32 cpu_poll_at(CpuContext* ctx, u32 pc, u32 site);
// The poll at a taken branch of interpreted code (ctx->pc = pc): none when
// already polled at pc on this cycle; a quiet one counted inline, as the
// full poll would count it; otherwise the full poll. Results as above.
inline u32 cpu_interp_branch_poll(CpuContext* ctx, u32 pc) {
    if (exc_already_polled_at(pc)) return 0;
    if (!exc_take_quiet_poll(ctx, pc)) return cpu_poll_at(ctx, pc, SITE_INTERP_BRANCH);
    cpu_dispatch_mark_polled();
    return 0;
}
// The word is an instruction the system decodes.
bool cpu_insn_is_known(u32 word);
// The target may not run translated (the kernel area never counts).
bool cpu_interp_must_interpret(u32 target);

// The mixed-owner switch and the mixed stack limit in bytes (the switch
// record's PSX_MIXED_OWNER and PSX_MIXED_STACK_KB).
inline bool cpu_interp_mixed_owner(void) { return runtime_switches.mixed_owner; }
u32 cpu_interp_mixed_stack_limit(void);
// Callees that came back elsewhere, bail-outs that reached their frame,
// return-point deliveries that left no PC.
u64 cpu_interp_abnormal_returns(void);
u64 cpu_interp_bailouts_reached(void);
u64 cpu_interp_deliveries_without_pc(void);
