// Per-unit helpers of translated code: entering and leaving a translated
// function, ending a block, and the instruction helpers the translator
// emits calls to (their results come from core/cpu/mips.h, like the
// interpreter's). Every translation unit gets its own inline copy, like the
// timing routines of core/abi/cpu_timing.h.
#pragma once
#include "core/abi/cpu_context.h"
#include "core/abi/cpu_timing.h"
#include "core/dispatch/dispatch.h"
#include "core/exc/exc.h"
#include "core/exc/quiet_poll.h"
#include "core/cpu/icache.h"
#include "core/cpu/interlock.h"
#include "core/cpu/load_ops.h"
#include "core/cpu/mips.h"
#include "core/cpu/precise_slice.h"
#include "core/exc/scheduler.h"
#include "core/time/irq.h"
#include "devices/gte.h"
#include "devices/pgxp.h"

#define TU_INLINE static inline __attribute__((always_inline, unused))

// Function entry: counts the host frame and takes the resume PC (0 after).
TU_INLINE u32 tu_enter(CpuContext* ctx) {
    ++translated_depth;
    const u32 resume = ctx->pc;
    ctx->pc = 0;
    return resume;
}

// The issue step of core/abi/cpu_timing.h (cpu_tu_issue) with its accounting
// test taken once per block (tu_charge_one, tu_commit and tu_flush of
// core/time/charge.h).
TU_INLINE void tu_issue(CpuContext* ctx, u32 reg_mask, bool plain, u32& cyc) {
    u8* slot = &ctx->countdown[ctx->consume_index];
    if (*slot) --*slot;
    else tu_charge_one(plain, cyc);
    cpu_tu_clear_countdowns(ctx, reg_mask);
    const u32 p = ctx->pending_load_reg;
    if (__builtin_expect(p == CPU_NO_REG, 1)) {
        const u8 latency = (u8)ctx->load_latency;
        if (ctx->countdown[CPU_NO_REG] != latency) ctx->countdown[CPU_NO_REG] = latency;
        if (ctx->last_load_reg != CPU_NO_REG) ctx->last_load_reg = (u8)CPU_NO_REG;
        return;
    }
    ctx->countdown[p] = (u8)ctx->load_latency;
    ctx->last_load_reg = (u8)p;
    ctx->consume_index |= (u8)(p & 31);
    ctx->pending_load_reg = (u8)CPU_NO_REG;
}

// The same when the translator knows that no load is pending and that the
// previous issue step already left countdown[32] and last_load_reg as this
// one would: only the consumed countdown, the charge and the clears remain.
TU_INLINE void tu_issue_settled(CpuContext* ctx, u32 reg_mask, bool plain, u32& cyc) {
    u8* slot = &ctx->countdown[ctx->consume_index];
    if (*slot) --*slot;
    else tu_charge_one(plain, cyc);
    cpu_tu_clear_countdowns(ctx, reg_mask);
}

// A run of settled issue steps keeps the consumed countdown in a local:
// nothing in the run can move consume_index (no load is pending), so the
// slot is read once when the run opens and written back when it closes,
// before anything that looks at the countdowns (a load, a call out, a
// pending load's issue step, the block end, a trap).
TU_INLINE void tu_run_open(CpuContext* ctx, u32& ci, u8& cd) {
    ci = ctx->consume_index;
    cd = ctx->countdown[ci];
}
TU_INLINE void tu_run_close(CpuContext* ctx, u32 ci, u8 cd) { ctx->countdown[ci] = cd; }

// tu_issue_settled inside an open run. The branches stay branches: the
// slot is nearly always 0, and a predicted branch keeps the countdown off
// the chain of dependent instructions a select would build.
TU_INLINE void tu_issue_run(CpuContext* ctx, u32 ci, u8& cd, u32 reg_mask, bool plain, u32& cyc) {
    if (__builtin_expect(cd == 0, 1)) tu_charge_one(plain, cyc);
    else --cd;
    if (reg_mask) {
        cpu_tu_clear_countdowns(ctx, reg_mask);
        if (__builtin_expect(((reg_mask & ~1u) >> ci) & 1u, 0)) cd = 0;
    }
}

// The fetch hook at a block start, a cache-line start or an uncached
// instruction. The hook changes nothing when the model is off or the word
// is in the cache, so those cases skip the call (as the interpreter does).
TU_INLINE void tu_fetch(CpuContext* ctx, u32 pc, u32& cyc, bool plain) {
    if (cpu_ifetch_may_act(pc)) {
        tu_commit(cyc, plain);
        cpu_ifetch(ctx, pc);
    }
}

// tu_fetch inside an open run: a cache miss stalls through the countdowns
// (cpu_ifetch), so the run's slot is written back first and read again.
TU_INLINE void tu_fetch_run(CpuContext* ctx, u32 pc, u32& cyc, bool plain, u32& ci, u8& cd) {
    if (cpu_ifetch_may_act(pc)) {
        tu_run_close(ctx, ci, cd);
        tu_commit(cyc, plain);
        cpu_ifetch(ctx, pc);
        tu_run_open(ctx, ci, cd);
    }
}

// The safe point of a block end, after the cycle flush (which already ran
// the device events when the deadline was reached). The full poll runs
// only when it could do more than count: an interrupt or a software
// interrupt pending, a handler running, a thread switch waiting, the idle
// skip armed, cycles still batched, or the host services due on this
// blocked poll. Otherwise the poll is an idle, blocked one, and counting
// it is all the full poll would do.
TU_INLINE void tu_safe_point(CpuContext* ctx, u32 target) {
    if (__builtin_expect(exc_take_quiet_poll(ctx, target), 1)) return;
    exc_safe_point(ctx, target);
}

// End of a block that continues inside the function.
TU_INLINE void tu_end_block(CpuContext* ctx, u32 target, u32& cyc, bool plain) {
    tu_flush(cyc, plain);
    tu_safe_point(ctx, target);
}

// End of a block that leaves the function for `target`.
TU_INLINE void tu_leave_block(CpuContext* ctx, u32 target, u32& cyc, bool plain) {
    tu_flush(cyc, plain);
    tu_safe_point(ctx, target);
    ctx->pc = target;
}

TU_INLINE void tu_leave(void) {
    if (translated_depth > 0 && --translated_depth == 0) cpu_tu_flush_cycles();
}

// Block entry of game code: a precise slice may run the block instead.
TU_INLINE bool tu_slice(CpuContext* ctx, u32 block_pc, u32 count) {
    return precise_slice_armed && cpu_precise_slice_check(ctx, block_pc, count, 0) != 0;
}

// Signed add and subtract that report overflow (the result is then unused):
// translated code traps where the interpreter does not (core/cpu/mips.h).
TU_INLINE bool tu_add_overflows(u32 a, u32 b, u32* v) { return mips::add_overflows(a, b, v); }
TU_INLINE bool tu_sub_overflows(u32 a, u32 b, u32* v) { return mips::sub_overflows(a, b, v); }
[[noreturn]] static inline __attribute__((noinline, cold, unused)) void tu_overflow(CpuContext* ctx, u32 pc, u32 cyc) {
    if (cyc) cpu_tu_add_cycles(cyc);
    ctx->pc = pc;   // the report names the trapping instruction
    exc_overflow(ctx);
}

// Unaligned word loads and stores, merged little-endian (b = address & 3).
TU_INLINE u32 tu_lwl(u32 m, u32 reg, u32 b) { return mips::lwl(m, reg, b); }
TU_INLINE u32 tu_lwr(u32 m, u32 reg, u32 b) { return mips::lwr(m, reg, b); }
TU_INLINE u32 tu_swl(u32 m, u32 reg, u32 b) { return mips::swl(m, reg, b); }
TU_INLINE u32 tu_swr(u32 m, u32 reg, u32 b) { return mips::swr(m, reg, b); }

// Precision-tracking hooks after loads, stores, ALU results, COP2 moves and
// multiply/divide: one flag test while tracking is off.
// The ALU hook tests a copy of the flag the translated block keeps (ALU
// instructions call nothing that could change it; the block reads the flag
// again after every call).
TU_INLINE void tu_hook_alu(bool hooks, CpuContext* ctx, u32 insn, u32 v, u32 a, u32 b) {
    if (__builtin_expect(hooks, 0)) pgxp_on_alu(ctx, insn, v, a, b);
}
TU_INLINE void tu_hook_load(CpuContext* ctx, u32 insn, u32 address, u32 v) {
    if (__builtin_expect(pgxp_hooks_active != 0, 0)) pgxp_on_load(ctx, insn, address, v);
}
TU_INLINE void tu_hook_store(CpuContext* ctx, u32 insn, u32 address, u32 v) {
    if (__builtin_expect(pgxp_hooks_active != 0, 0)) pgxp_on_store(ctx, insn, address, v);
}
TU_INLINE void tu_hook_cop2(CpuContext* ctx, u32 insn, u32 v, u32 address) {
    if (__builtin_expect(pgxp_hooks_active != 0, 0)) pgxp_on_cop2_move(ctx, insn, v, address);
}
TU_INLINE void tu_hook_muldiv(CpuContext* ctx, u32 insn, u32 hi, u32 lo, u32 a, u32 b) {
    if (__builtin_expect(pgxp_hooks_active != 0, 0)) pgxp_on_muldiv(ctx, insn, hi, lo, a, b);
}
// After an SWC2 of a screen-XY register.
TU_INLINE void tu_store_sxy(u32 address, u32 reg) {
    if (__builtin_expect(pgxp_hooks_active != 0, 0)) pgxp_store_sxy(address, reg);
}

// Multiply and divide: HI/LO at once, the result-ready stamp for MFHI/MFLO.
TU_INLINE void tu_mult(CpuContext* ctx, u32 insn, u32 a, u32 b) {
    mips::mult(a, b, &ctx->hi, &ctx->lo);
    tu_hook_muldiv(ctx, insn, ctx->hi, ctx->lo, a, b);
    cpu_issue_muldiv(ctx, cpu_mult_latency((i32)a));
}
TU_INLINE void tu_multu(CpuContext* ctx, u32 insn, u32 a, u32 b) {
    mips::multu(a, b, &ctx->hi, &ctx->lo);
    tu_hook_muldiv(ctx, insn, ctx->hi, ctx->lo, a, b);
    cpu_issue_muldiv(ctx, cpu_multu_latency(a));
}
TU_INLINE void tu_div(CpuContext* ctx, u32 insn, u32 a, u32 b) {
    mips::div(a, b, &ctx->hi, &ctx->lo);
    tu_hook_muldiv(ctx, insn, ctx->hi, ctx->lo, a, b);
    cpu_issue_muldiv(ctx, CPU_DIV_LATENCY);
}
TU_INLINE void tu_divu(CpuContext* ctx, u32 insn, u32 a, u32 b) {
    mips::divu(a, b, &ctx->hi, &ctx->lo);
    tu_hook_muldiv(ctx, insn, ctx->hi, ctx->lo, a, b);
    cpu_issue_muldiv(ctx, CPU_DIV_LATENCY);
}

// RFE pops the interrupt-enable/mode stack: bits 5..4 stay, 3..0 take 5..2.
TU_INLINE void tu_rfe(CpuContext* ctx) {
    ctx->cop0[COP0_STATUS] = mips::rfe_status(ctx->cop0[COP0_STATUS]);
    exc_note_rfe();
}
