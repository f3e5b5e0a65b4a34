// Per-instruction timing shared by translated code, the interpreter and the
// runtime's own paths: the issue step with its load-overlap countdowns and
// the RAM word/halfword load with its timing. Every including unit gets its
// own inline copy, which is what the generated modules expect; there is
// one source of truth. The cycles themselves are charged by
// core/time/charge.h.
#pragma once
#include <cstddef>
#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/cpu/load_ops.h"
#include "core/time/charge.h"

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
