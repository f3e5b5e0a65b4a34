// Load operations and access timing by region.
#include "core/time/charge.h"
#include "core/cpu/load_ops.h"

#include <cstring>

#include "core/time/clock.h"
#include "core/abi/cpu_context.h"
#include "core/abi/cpu_timing.h"
#include "core/bus/mem_diag.h"
#include "core/bus/memory.h"
#include "platform/switches.h"

namespace {

constexpr u32 PHYS_MASK = 0x1FFFFFFF;
constexpr u32 RAM_REGION_END = 0x800000;
constexpr u32 LOAD_BASE_CYCLES = 2, COP2_BASE_CYCLES = 1;
constexpr u32 NOT_AFTER_LOAD_CYCLES = 2;   // no load retired just before

bool mmio_wait_on(void) { return runtime_switches.mmio_wait; }
int poll_proof(void) { return runtime_switches.poll_proof; }

bool in(u32 p, u32 lo, u32 hi) { return p >= lo && p <= hi; }

// Wait cycles of a device register access beyond the base cost.
u32 io_wait_cycles(u32 p, u32 width) {
    if (!mmio_wait_on()) return 0;
    if (in(p, 0x1F801C00, 0x1F801FFF)) return width == 4 ? 36 : 16;   // SPU
    if (in(p, 0x1F801800, 0x1F80180F)) return 6 * width;               // CD-ROM
    if (in(p, 0x1F801810, 0x1F801817) || in(p, 0x1F801820, 0x1F801827) ||   // GPU, MDEC
        in(p, 0x1F801040, 0x1F80105F) || in(p, 0x1F801070, 0x1F801077) ||   // SIO, interrupts
        in(p, 0x1F801080, 0x1F8010FF) || in(p, 0x1F801000, 0x1F801023) ||   // DMA, memory control
        in(p, 0x1F801100, 0x1F80113F))                                      // root counters
        return 1;
    return 0;
}

bool is_scratchpad(u32 p) { return in(p, 0x1F800000, 0x1F8003FF); }

// The byte and LWC2 loads read RAM directly unless something must see the
// access through the bus.
bool ram_fast_path(u32 address) {
    return address < 0xC0000000u && (address & PHYS_MASK) < RAM_REGION_END && lockstep_mode == 0 &&
           !lockstep_replay_active && !(mem_observers_armed & (MEM_OBS_SHARD | MEM_OBS_RECORD)) &&
           dma_active_depth <= 0;
}

}  // namespace

bool mem_load_delay_enabled(void) {
    load_delay_setting = runtime_switches.load_delay ? 1 : 0;
    return runtime_switches.load_delay;
}

void mem_load_timing_reread_settings(void) { load_delay_setting = -1; }

namespace {

// The access cost, settled together with `issue` cycles of the load's own
// issue step that the caller has not charged yet (0 or 1; only in the
// normal accounting mode, where one settled charge of the sum is the same
// as the two).
inline __attribute__((always_inline)) void charge_access(CpuContext* ctx, u32 physical, u32 width, u32 base_cycles,
                                                         u32 dest, u32 issue) {
    ctx->countdown[ctx->consume_index] = 0;
    ctx->consume_index = 0;
    if (is_scratchpad(physical)) {   // the data cache answers at once
        if (issue) cpu_tu_add_cycles(issue);
        ctx->load_latency = 0;
        ctx->pending_load_reg = (u8)dest;
        return;
    }
    const bool ram_load = physical < RAM_REGION_END;
    const u32 extra = ram_load ? 3 : io_wait_cycles(physical, width);
    ctx->load_latency = base_cycles + extra;
    u32 charge = base_cycles + extra;
    if (ctx->last_load_reg == CPU_NO_REG) charge += NOT_AFTER_LOAD_CYCLES;
    cpu_tu_charge_settled(charge + issue);
    ctx->pending_load_reg = (u8)dest;
    // Poll-proofing: RAM polling loops advance guest time faster.
    if (ram_load && !lockstep_replay_active) {
        const int extra_cycles = poll_proof();
        if (extra_cycles > 0) cpu_tu_charge_settled((u32)extra_cycles);
    }
}

// The issue step and access cost of a load, inline in the load operations:
// native modules call them for every load.
inline __attribute__((always_inline)) void charge_load(CpuContext* ctx, u32 address, u32 width, u32 dest,
                                                       u32 reg_mask) {
    if (!mem_load_delay_enabled()) return;
    // Issue step of the load instruction itself; its cycle goes with the
    // access cost in one charge where the accounting mode allows.
    u8* slot = &ctx->countdown[ctx->consume_index];
    u32 issue = 0;
    if (*slot) --*slot;
    else if (__builtin_expect(cpu_tu_special_accounting(), 0)) cpu_tu_add_cycles(1);
    else issue = 1;
    cpu_tu_clear_countdowns(ctx, reg_mask);
    // The pending load retires (a load to the same register cancels its latency).
    const u32 r = ctx->pending_load_reg == dest ? 0 : ctx->pending_load_reg;
    ctx->countdown[r] = (u8)ctx->load_latency;
    ctx->last_load_reg = (u8)r;
    ctx->consume_index |= (u8)(r & 31);
    ctx->pending_load_reg = (u8)CPU_NO_REG;
    charge_access(ctx, address & PHYS_MASK, width, LOAD_BASE_CYCLES, dest, issue);
}

}  // namespace

void cpu_charge_cop2_load_access(CpuContext* ctx, u32 physical, u32 width, u32 base_cycles, u32 dest) {
    charge_access(ctx, physical, width, base_cycles, dest, 0);
}

void cpu_charge_load_access(CpuContext* ctx, u32 address, u32 width, u32 dest, u32 reg_mask) {
    charge_load(ctx, address, width, dest, reg_mask);
}

namespace {

// Word and halfword loads read RAM directly, like the byte load, when the
// access lies inside it (a misaligned one at its very end wraps on the bus).
template <typename T, u32 (*bus_read)(u32)>
inline __attribute__((always_inline)) u32 read_ram_or_bus(u32 address) {
    const u32 offset = (address & PHYS_MASK) & ram_mask;
    if (ram_fast_path(address) && offset <= ram_mask - (u32)(sizeof(T) - 1)) {
        T v;
        std::memcpy(&v, ram + offset, sizeof(T));
        return v;
    }
    return bus_read(address);
}

}  // namespace

u32 mem_load32_slow(CpuContext* ctx, u32 address, u32 dest, u32 reg_mask) {
    charge_load(ctx, address, 4, dest, reg_mask);
    return read_ram_or_bus<u32, mem_read32>(address);
}

u32 mem_load16_slow(CpuContext* ctx, u32 address, u32 dest, u32 reg_mask) {
    charge_load(ctx, address, 2, dest, reg_mask);
    return read_ram_or_bus<u16, mem_read16>(address);
}

u32 mem_load8(CpuContext* ctx, u32 address, u32 dest, u32 reg_mask) {
    charge_load(ctx, address, 1, dest, reg_mask);
    if (ram_fast_path(address)) return ram[(address & PHYS_MASK) & ram_mask];
    return mem_read8(address);
}

u32 mem_load_cop2_word(CpuContext* ctx, u32 address) {
    if (mem_load_delay_enabled())
        cpu_charge_cop2_load_access(ctx, address & PHYS_MASK, 4, COP2_BASE_CYCLES, CPU_NO_REG);
    const u32 offset = (address & PHYS_MASK) & ram_mask;
    if (ram_fast_path(address) && offset <= ram_mask - 3) {
        u32 v;
        std::memcpy(&v, ram + offset, 4);
        return v;
    }
    return mem_read32(address);
}
