// Multiplier/divider and GTE interlocks.
#include "core/cpu/interlock.h"

#include <bit>

#include "core/time/charge.h"
#include "core/time/clock.h"

namespace {

// MULT/MULTU issue latency by the leading zeros of (operand | 0x400): large
// operands take the full 14 cycles, mid-sized 10, small (below 0x800) 7.
constexpr u8 k_mult_latency[22] = {
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,   // 0x100000 and above
    10, 10, 10, 10, 10, 10, 10, 10, 10,               // 0x800 .. 0xFFFFF
    7,                                                // below 0x800
};

// GTE command cost by function code; codes not listed cost nothing.
constexpr u8 k_gte_cycles[64] = {
    /*00*/ 14, 14, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 5, 0, 0, 0,
    /*10*/ 7, 7, 7, 18, 12, 0, 43, 0, 0, 0, 7, 16, 10, 0, 13, 0,
    /*20*/ 29, 0, 0, 0, 0, 0, 0, 0, 4, 7, 16, 0, 0, 4, 4, 0,
    /*30*/ 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 38,
};

// Applies the guest cycle scale to an issue latency, carrying the fraction.
u32 scale_latency(u32 latency) {
    if (clock_ratio == 0x10000) return latency;
    const u64 scaled = (u64)latency * clock_ratio + clock_ratio_carry;
    clock_ratio_carry = (u32)(scaled & 0xFFFF);
    return (u32)(scaled >> 16);
}

// Charges a stall of d cycles (the batch is already settled by the caller).
void charge_stall(u64 d) {
    while (d > 0xFFFFFFFFu) {
        clock_charge_with_pending(0xFFFFFFFFu);
        d -= 0xFFFFFFFFu;
    }
    clock_charge_with_pending((u32)d);
}

}  // namespace

u32 cpu_multu_latency(u32 operand) { return k_mult_latency[std::countl_zero(operand | 0x400u)]; }

u32 cpu_mult_latency(i32 operand) {
    // Negative operands count by their ones' complement: -1 is as cheap as 0.
    const u32 x = (u32)(operand ^ (operand >> 31));
    return k_mult_latency[std::countl_zero(x | 0x400u)];
}

u64 cpu_issue_muldiv(CpuContext* ctx, u32 latency) {
    clock_flush_pending();
    ctx->hilo_ready_cycle = cycle_counter + scale_latency(latency);
    return ctx->hilo_ready_cycle;
}

void cpu_wait_hilo(CpuContext* ctx) {
    clock_flush_pending();
    if (ctx->hilo_ready_cycle <= cycle_counter) return;
    if (ctx->hilo_ready_cycle == cycle_counter + 1) {   // absorbed by the issue of the read itself
        ctx->hilo_ready_cycle -= 1;
        return;
    }
    const u64 d = ctx->hilo_ready_cycle - cycle_counter;
    u8& pending = ctx->countdown[ctx->consume_index];   // the load delay runs down during the stall
    pending = d >= pending ? 0 : (u8)(pending - d);
    charge_stall(d);
}

void cpu_wait_gte_read(CpuContext* ctx, u8 dest_reg) {
    clock_flush_pending();
    if (ctx->gte_ready_cycle > cycle_counter) {
        const u64 d = ctx->gte_ready_cycle - cycle_counter;
        ctx->load_latency = (u32)d;
        charge_stall(d);
    } else {
        ctx->load_latency = 0;
    }
    ctx->pending_load_reg = dest_reg;
}

void cpu_wait_gte(CpuContext* ctx) {
    clock_flush_pending();
    if (ctx->gte_ready_cycle > cycle_counter) charge_stall(ctx->gte_ready_cycle - cycle_counter);
}

u32 gte_command_cycles(u32 function) { return k_gte_cycles[function & 63]; }

u64 gte_wait_ready(CpuContext* ctx, u32 cost) {
    clock_flush_pending();
    if (ctx->gte_ready_cycle > cycle_counter) charge_stall(ctx->gte_ready_cycle - cycle_counter);
    ctx->gte_ready_cycle = cycle_counter + scale_latency(cost);
    return ctx->gte_ready_cycle;
}
