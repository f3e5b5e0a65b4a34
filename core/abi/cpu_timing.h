// Per-instruction timing shared by translated code, the interpreter and the
// runtime's own charging paths: the issue step with its load-overlap
// countdowns, the RAM word/halfword load with its timing, and cycle
// charging with batching. Every including unit gets its own inline copy,
// which is what the generated modules expect; there is one source of truth.
//
// Time is guest CPU cycles. Inside translated code (translated_depth > 0)
// charges only grow cycle_batch; the block end flushes it.
#pragma once
#include <cstddef>
#include <cstring>

#include "core/time/clock.h"
#include "core/abi/cpu_context.h"
#include "core/cpu/load_ops.h"

// The per-instruction paths are forced inline; the rare ones stay out of line.
#define CPU_TU_HOT static inline __attribute__((always_inline))
#define CPU_TU_COLD static __attribute__((noinline, cold, unused))

// Adds m to the counter and runs the events when they are due.
static inline void cpu_tu_settle(u32 m) {
    if (event_step_conservative || lockstep_replay_active) {
        clock_add_cycles(m);
        return;
    }
    cycle_counter += m;
    if (!events_running && (next_event_deadline == 0 || cycle_counter >= next_event_deadline)) clock_run_events();
}

// Settles the batch together with n.
static inline void cpu_tu_add_and_flush_cycles(u32 n) {
    u32 batch = cycle_batch;
    if (batch) {
        cycle_batch = 0;
        cycle_batch_limit = 0;
        u32 total = batch + n;
        if (total < batch) cpu_tu_settle(batch);   // the sum wraps: the old batch goes alone
        else n = total;
    }
    if (n == 0) return;
    cpu_tu_settle(n);
}

// End of a block, and when translated_depth returns to 0.
static inline void cpu_tu_flush_cycles(void) {
    u32 batch = cycle_batch;
    if (!batch) return;
    cycle_batch = 0;
    cycle_batch_limit = 0;
    cpu_tu_settle(batch);
}

// A charge under a clock ratio other than 1.0; never batched.
static inline void cpu_tu_scaled_add_cycles(u32 n) {
    u64 c = (u64)n * clock_ratio + clock_ratio_carry;
    clock_ratio_carry = (u32)(c & 0xFFFF);
    if (c < 0x10000) return;
    u64 whole = c >> 16;
    cpu_tu_add_and_flush_cycles(whole > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)whole);
}

// Charges outside translated code pile up to a small limit (at most the
// distance to the deadline) before they are settled.
CPU_TU_COLD void cpu_tu_add_cycles_outside(u32 batch, u32 d) {
    if (batch == 0) {
        cycle_batch_limit = next_event_deadline > cycle_counter
                                ? (next_event_deadline - cycle_counter < 64 ? (u32)(next_event_deadline - cycle_counter) : 64)
                                : 1;
    }
    if (d < cycle_batch_limit) {
        cycle_batch = d;
        return;
    }
    cycle_batch = 0;
    cycle_batch_limit = 0;
    cpu_tu_settle(d);
}

// The batch would wrap: settle the old batch, then n on its own.
CPU_TU_COLD void cpu_tu_add_cycles_wrapped(u32 batch, u32 n) {
    cycle_batch = 0;
    cycle_batch_limit = 0;
    cpu_tu_settle(batch);
    cpu_tu_add_and_flush_cycles(n);
}

// The modes in the order they take precedence; the common case (none of
// them) is tested with one branch.
CPU_TU_COLD void cpu_tu_add_cycles_special(u32 n) {
    if (clock_ratio != 0x10000u) {
        cpu_tu_scaled_add_cycles(n);
    } else if (event_step_conservative || lockstep_replay_active) {
        cpu_tu_add_and_flush_cycles(n);
    } else if (events_running) {
        cycle_counter += n;
    } else {
        *cycle_sink += n;
    }
}

CPU_TU_HOT bool cpu_tu_special_accounting(void) {
    return ((clock_ratio ^ 0x10000u) | (u32)event_step_conservative | (u32)lockstep_replay_active |
            (u32)events_running | (u32)(cycle_sink != nullptr)) != 0;
}

CPU_TU_HOT void cpu_tu_add_cycles(u32 n) {
    if (__builtin_expect(cpu_tu_special_accounting(), 0)) {
        cpu_tu_add_cycles_special(n);
        return;
    }
    u32 batch = cycle_batch;
    u32 d = batch + n;
    if (__builtin_expect(d < batch, 0)) {
        cpu_tu_add_cycles_wrapped(batch, n);
        return;
    }
    if (d == 0) return;
    if (__builtin_expect(translated_depth > 0, 1)) {
        cycle_batch = d;
        return;
    }
    cpu_tu_add_cycles_outside(batch, d);
}

// Zeroes the countdowns of the registers an instruction touches.
CPU_TU_HOT void cpu_tu_clear_countdowns(CpuContext* ctx, u32 reg_mask) {
    reg_mask &= ~1u;
    while (reg_mask) {
        ctx->countdown[__builtin_ctz(reg_mask)] = 0;
        reg_mask &= reg_mask - 1;
    }
}

// Issue step, before every instruction: consume one overlap cycle or charge
// one, end the overlap of touched registers, and retire the pending load.
CPU_TU_HOT void cpu_tu_issue(CpuContext* ctx, u32 reg_mask) {
    u8* slot = &ctx->countdown[ctx->consume_index];
    if (*slot) --*slot;
    else cpu_tu_add_cycles(1);
    cpu_tu_clear_countdowns(ctx, reg_mask);
    u32 p = ctx->pending_load_reg;
    if (__builtin_expect(p == CPU_NO_REG, 1)) {
        // No load to retire: the same writes, made only where they change
        // something (stores are the scarce resource on this path).
        u8 latency = (u8)ctx->load_latency;
        if (ctx->countdown[CPU_NO_REG] != latency) ctx->countdown[CPU_NO_REG] = latency;
        if (ctx->last_load_reg != CPU_NO_REG) ctx->last_load_reg = (u8)CPU_NO_REG;
        return;
    }
    ctx->countdown[p] = (u8)ctx->load_latency;
    ctx->last_load_reg = (u8)p;
    ctx->consume_index |= (u8)(p & 31);
    ctx->pending_load_reg = (u8)CPU_NO_REG;
}

// True when a charge only grows the batch: inside translated code and in
// none of the special accounting modes.
CPU_TU_HOT bool cpu_tu_plain_batching(void) {
    return !cpu_tu_special_accounting() && translated_depth > 0;
}

// The load's own timing: charged in full at issue (5 cycles, 7 when the
// previous instruction retired no load), its latency overlaps what follows.
CPU_TU_HOT void cpu_tu_load_timing(CpuContext* ctx, u32 dest_reg, u32 reg_mask) {
    u8* slot = &ctx->countdown[ctx->consume_index];
    u32 issue_cycles = *slot ? 0 : 1;
    if (*slot) --*slot;
    cpu_tu_clear_countdowns(ctx, reg_mask);
    u32 p = ctx->pending_load_reg;
    u32 j = dest_reg == p ? 0 : p;   // same destination: the older load's latency is dropped
    u8 latency = (u8)ctx->load_latency;
    u32 h = ctx->consume_index;
    // Bytes 624..631 in one store: countdown[32] (the spare slot, set only
    // when j is it), consume_index = 0, last_load_reg = j, pending_load_reg
    // = dest, load_latency = 5. (j & 31) | h never reaches slot 32.
    u64 tail = (u64)(j == CPU_NO_REG ? latency : ctx->countdown[CPU_NO_REG]) | (u64)j << 16 |
               (u64)(dest_reg & 0xFF) << 24 | (u64)5 << 32;
    if (j != CPU_NO_REG) ctx->countdown[j] = latency;
    ctx->countdown[(j & 31) | h] = 0;
    static_assert(offsetof(CpuContext, countdown) + CPU_NO_REG == 624 && offsetof(CpuContext, load_latency) == 628);
    std::memcpy(&ctx->countdown[CPU_NO_REG], &tail, 8);
    u32 access_cycles = j == CPU_NO_REG ? 7 : 5;
    // Both charges in one add when they only grow the batch; the event clock
    // never looks at the load fields, so the order against them is free.
    if (__builtin_expect(cpu_tu_plain_batching(), 1)) {
        u32 batch = cycle_batch, d = batch + issue_cycles + access_cycles;
        if (__builtin_expect(d >= batch, 1)) {
            cycle_batch = d;
            return;
        }
    }
    if (issue_cycles) cpu_tu_add_cycles(1);
    cpu_tu_add_cycles(access_cycles);
}

// Whether a load must leave the inline RAM path for the load operations.
CPU_TU_HOT bool cpu_tu_load_needs_slow_path(u32 address) {
    return ((u32)lockstep_mode | (u32)slow_load_forced) != 0 || (address & 0x1FFFFFFFu) > 0x7FFFFFu;
}

// PSX_LOAD_DELAY: read on first use; off means loads charge nothing.
CPU_TU_HOT bool cpu_tu_load_delay_on(void) {
    if (__builtin_expect(load_delay_setting > 0, 1)) return true;
    if (load_delay_setting < 0) mem_load_delay_enabled();
    return load_delay_setting != 0;
}

// RAM word and halfword loads. Guard bytes after `ram` keep a misaligned
// access at the very end of the buffer inside host memory.
CPU_TU_HOT u32 cpu_tu_load32(CpuContext* ctx, u32 address, u32 dest_reg, u32 reg_mask) {
    if (cpu_tu_load_needs_slow_path(address)) return mem_load32_slow(ctx, address, dest_reg, reg_mask);
    if (cpu_tu_load_delay_on()) cpu_tu_load_timing(ctx, dest_reg, reg_mask);
    u32 v;
    std::memcpy(&v, ram + ((address & 0x1FFFFFFFu) & ram_mask), 4);
    return v;
}

CPU_TU_HOT u32 cpu_tu_load16(CpuContext* ctx, u32 address, u32 dest_reg, u32 reg_mask) {
    if (cpu_tu_load_needs_slow_path(address)) return mem_load16_slow(ctx, address, dest_reg, reg_mask);
    if (cpu_tu_load_delay_on()) cpu_tu_load_timing(ctx, dest_reg, reg_mask);
    u16 v;
    std::memcpy(&v, ram + ((address & 0x1FFFFFFFu) & ram_mask), 2);
    return v;
}
