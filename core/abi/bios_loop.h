// The BIOS dispatch loop as a translated BIOS module carries it. A BIOS
// module includes this header and instantiates bios_loop_run with its own
// sorted dispatch table (see generated/bios_module.cpp); native BIOS
// modules carry their own copy the same way.
//
// The loop runs guest code from pc until control comes back to `stop`
// (0: until the guest stops). Each pass runs one thing: a hook, a vector
// stub decoded from RAM, a table function, or the general dispatch.
#pragma once
#include "core/dispatch/boot_point.h"
#include "core/bus/code_validity.h"
#include "core/abi/cpu_timing.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/dispatch_diag.h"
#include "core/exc/exc.h"
#include "core/abi/game_lookup.h"
#include "core/cpu/icache.h"
#include "core/cpu/mips.h"
#include "core/dispatch/modrt_port.h"

namespace bios_loop {

constexpr u32 KERNEL_KEY_LO = 0x500, KERNEL_KEY_END = 0x4BA0;
constexpr u32 KERNEL_ROM_LO = 0x1FC1E4D4, KERNEL_ROM_LAST = 0x1FC22B73;
constexpr u32 SHELL_RAM_LO = 0x30000, SHELL_RAM_LAST = 0x43D43;
constexpr u32 SHELL_ROM_LO = 0x1FC0A500;
constexpr u32 SCRATCH_PAGE = 0x1F800000;

static inline u32 physical(u32 a) {
    u32 k = a & 0x1FFFFFFFu;
    return k < 0x800000u ? (k & ram_mask) : k;
}

// ROM copies of the kernel are keyed by their RAM address, the shell in
// RAM by its ROM address.
static inline u32 key_of(u32 k) {
    if (k >= KERNEL_ROM_LO && k <= KERNEL_ROM_LAST) return KERNEL_KEY_LO + (k - KERNEL_ROM_LO);
    if (k >= SHELL_RAM_LO && k <= SHELL_RAM_LAST) return SHELL_ROM_LO + (k - SHELL_RAM_LO);
    return k;
}

// The address the code was built for; a call through another segment is
// logged.
static inline u32 canonical_of(u32 k) {
    if (k >= SHELL_ROM_LO && k <= SHELL_ROM_LO + (SHELL_RAM_LAST - SHELL_RAM_LO)) return 0x80030000u + (k - SHELL_ROM_LO);
    if (k >= 0x1FC00000u && k < 0x1FC80000u) return k | 0xA0000000u;
    return k;
}

static inline const BiosDispatchEntry* find(const BiosDispatchEntry* table, u32 count, u32 key) {
    if (count == 0) return nullptr;
    i32 lo = 0, hi = (i32)count - 1;
    while (lo <= hi) {
        const i32 mid = (lo + hi) / 2;
        const u32 k = table[mid].key;
        if (k == key) return &table[mid];
        if (k < key) lo = mid + 1;
        else hi = mid - 1;
    }
    return nullptr;
}

// One stub instruction: its fetch and issue step (registers 1..8 only).
static inline void charge_stub_insn(CpuContext* ctx, u32 address, u32 reg_mask) {
    cpu_ifetch(ctx, address);
    cpu_tu_issue(ctx, reg_mask & 0x1FEu);
}

// The A0/B0/C0 vectors hold a jump to the kernel's dispatcher in one of
// two shapes; run it here instead of looking the vector up.
static inline bool vector_stub(CpuContext* ctx, u32 a) {
    u32 w[4];
    for (u32 i = 0; i < 4; ++i) w[i] = ctx->read32(a + 4 * i);
    constexpr u32 T0 = 1u << GPR_T0;
    u32 target;
    if ((w[0] >> 16) == 0x3C08u && (w[1] >> 16) == 0x2508u && w[2] == 0x01000008u && w[3] == 0) {
        target = (w[0] << 16) + mips::imm_signed(w[1]);
        charge_stub_insn(ctx, a, T0);
        charge_stub_insn(ctx, a + 4, T0);
        charge_stub_insn(ctx, a + 8, T0);
        charge_stub_insn(ctx, a + 12, 0);
    } else if ((w[0] >> 16) == 0x2408u && w[1] == 0x01000008u && w[2] == 0 && w[3] == 0) {
        target = mips::imm_signed(w[0]);
        charge_stub_insn(ctx, a, T0);
        charge_stub_insn(ctx, a + 4, T0);
        charge_stub_insn(ctx, a + 8, 0);
    } else {
        return false;
    }
    ctx->gpr[GPR_T0] = target;
    ctx->pc = target;
    return true;
}

// Code in the shell window or the game window that the game owns (or that
// must be interpreted) goes to the general dispatch.
static inline bool routes_to_general(u32 a, u32 k) {
    const bool game = cpu_game_module.code_in_range(a);
    if (k >= SHELL_RAM_LO && k <= SHELL_RAM_LAST && (cpu_boot_point_reached() || (game && mem_text_image_intact(k))))
        return true;
    return game && mem_must_interpret(a);
}

// One pass: run what lives at a once.
static inline void pass(CpuContext* ctx, u32 a, u32 stop, const BiosDispatchEntry* table, u32 count) {
    cpu_function_entry_hook(ctx, a);
    ctx->pc = 0;
    const u32 k = physical(a);
    if (modrt_bios_hooks_active() && modrt_dispatch_bios_hooks(ctx, a)) return;
    if (bios_event_callback && bios_event_callback(ctx, a & 0x1FFFFFFFu)) {
        ctx->pc = ctx->gpr[GPR_RA];
        return;
    }
    if ((k == 0xA0 || k == 0xB0 || k == 0xC0) && vector_stub(ctx, a)) return;
    if (routes_to_general(a, k) && cpu_dispatch(ctx, a, stop)) return;
    const u32 key = key_of(k);
    const BiosDispatchEntry* e = find(table, count, key);
    if (e && key >= KERNEL_KEY_LO && key < KERNEL_KEY_END && !mem_kernel_bless_check(key)) e = nullptr;
    if (e) {
        bios_last_key = key;
        const u32 canonical = canonical_of(key);
        if (canonical && (a ^ canonical) >= 0x20000000u)
            cpu_log_segment_event(a, canonical, ctx->gpr[GPR_RA], ctx->gpr[GPR_SP], clock_get_frame_count(), SEGMENT_KIND_BIOS);
        e->fn(ctx);
        bios_static_hits++;
        return;
    }
    if (!cpu_dispatch(ctx, a, stop)) cpu_dispatch_miss(ctx, a, key);
}

static inline bool in_scratch_page(u32 sp) { return (sp & 0xFFFFFC00u) == SCRATCH_PAGE; }

// Leaves the loop at its end: the outermost loop polls at the stop address.
static inline void finish(CpuContext* ctx, u32 stop, bool outermost) {
    ctx->pc = 0;
    bios_dispatch_depth--;
    if (outermost) {
        exc_safe_point(ctx, stop);
        if (ctx->pc == stop) ctx->pc = 0;
    }
}

static inline void run(CpuContext* ctx, u32 pc, u32 stop, const BiosDispatchEntry* table, u32 count) {
    const bool outermost = bios_dispatch_depth == 0;
    bios_dispatch_depth++;
    const u32 sp0 = ctx->gpr[GPR_SP];
    u32 a = pc;
    for (;;) {
        pass(ctx, a, stop, table, count);
        exc_check_rfe_unwind(ctx);
        const u32 sp = ctx->gpr[GPR_SP];
        if (bios_stop_latch) {
            if (stop != 0 && ctx->pc == stop && sp == sp0) {
                bios_stop_latch = 0;
                bios_stop_counts[0]++;
                return finish(ctx, stop, outermost);
            }
            if (!outermost) {
                bios_stop_counts[1]++;
                bios_dispatch_depth--;
                return;
            }
            bios_stop_counts[2]++;
            bios_stop_latch = 0;
            a = ctx->pc;
            continue;
        }
        a = ctx->pc;
        if (a == 0 && stop == 0) {
            bios_dispatch_depth--;
            if (outermost) deliver_exception(ctx);
            return;
        }
        if (a == 0) {
            if (sp == sp0 && ctx->gpr[GPR_RA] == stop) return finish(ctx, stop, outermost);
            // The guest returned through another frame: the outer loop
            // continues at the return address.
            ctx->pc = ctx->gpr[GPR_RA];
            bios_stop_latch = 1;
            bios_bails_raised++;
            if (!outermost) {
                bios_stop_counts[1]++;
                bios_dispatch_depth--;
                return;
            }
            bios_stop_counts[2]++;
            bios_stop_latch = 0;
            a = ctx->gpr[GPR_RA];
            continue;
        }
        if (a != stop) continue;
        if (sp == sp0 || (ctx->gpr[GPR_RA] == stop && in_scratch_page(sp) != in_scratch_page(sp0)))
            return finish(ctx, stop, outermost);
    }
}

}  // namespace bios_loop

// What every BIOS module exports: the loop and the descriptor's two entry
// operations.
extern "C" {
void cpu_bios_dispatch_loop(CpuContext* ctx, u32 pc, u32 stop);
void cpu_bios_entry(CpuContext* ctx, u32 pc);
void cpu_bios_entry_until(CpuContext* ctx, u32 pc, u32 stop);
}
