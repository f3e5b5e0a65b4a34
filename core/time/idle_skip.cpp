#include "core/time/idle_skip.h"

#include <cstring>
#include <string>

#include "core/abi/cpu_context.h"
#include "core/cpu/precise_slice.h"
#include "core/dispatch/dispatch.h"
#include "core/exc/exc.h"
#include "core/exc/savestate_port.h"
#include "core/time/charge.h"
#include "core/time/clock.h"
#include "core/time/irq.h"
#include "core/time/vblank.h"
#include "core/bus/mem_diag.h"
#include "platform/env.h"

u32 idle_skip_site = 0;

namespace {
constexpr i32 NO_PATTERN = -2, ALL_CONSTANT = -1;
constexpr u32 MAX_PERIOD = 0x8000;         // a longer loop is no wait loop
constexpr u32 MAX_SKIP = 1200000;          // about 35 ms of guest time at once
constexpr u32 CONFIRMATIONS = 3;           // checks that must repeat the pattern first
constexpr u32 MATCHES_CAP = 999999;

struct Detector {
    bool valid;
    u32 regs[33];   // r1..r31, HI, LO
    u64 stores, io;
    u64 time;
    u32 period;
    i32 reg_index;
    i32 reg_delta;
    u32 matches;
};
Detector s_d = {false, {}, 0, 0, 0, 0, NO_PATTERN, 0, 0};
int s_enabled = -1;
i32 s_suppress = 0;
IdleSkipStats s_stats = {};

void forget(void) {
    idle_skip_site = 0;
    s_d.matches = 0;
    s_d.valid = false;
}

void clear_pattern(void) {
    s_d.matches = 0;
    s_d.period = 0;
    s_d.reg_index = NO_PATTERN;
    s_d.reg_delta = 0;
}

void snapshot(const CpuContext* ctx) {
    std::memcpy(s_d.regs, &ctx->gpr[1], 31 * sizeof(u32));
    s_d.regs[31] = ctx->hi;
    s_d.regs[32] = ctx->lo;
    s_d.valid = true;
}

// The bus's counters live in one place for the whole run.
const MemCounters* const s_counters = mem_get_counters();

void record(u64 now) {
    const MemCounters* c = s_counters;
    s_d.time = now;
    s_d.stores = c->raw_stores;
    s_d.io = c->io_accesses;
}

// Which registers changed since the snapshot: ALL_CONSTANT, the one
// register that went down by exactly 1, or NO_PATTERN.
i32 compare(const CpuContext* ctx, i32* delta) {
    *delta = 0;
    if (ctx->hi != s_d.regs[31] || ctx->lo != s_d.regs[32]) return NO_PATTERN;
    i32 changed = ALL_CONSTANT;
    for (int r = 1; r < 32; ++r) {
        if (ctx->gpr[r] == s_d.regs[r - 1]) continue;
        if (changed != ALL_CONSTANT || ctx->gpr[r] != s_d.regs[r - 1] - 1) return NO_PATTERN;
        changed = r;
    }
    if (changed != ALL_CONSTANT) *delta = -1;
    return changed;
}

// Cycles to the next event that ends the wait: the next VBlank, or the
// next device event that raises an interrupt I_MASK lets through.
u32 cycles_to_next_event(void) {
    u32 next = clock_cycles_to_vblank();
    const u32 irq = clock_cycles_to_next_interrupt(irq_mask);
    if (irq < next) next = irq;
    return next ? next : 1;
}

void try_skip(CpuContext* ctx, u32 period) {
    // The devices count their events from the cycle they were last
    // stepped to: bring them up to now first.
    clock_sync_for_io();
    const u32 next = cycles_to_next_event();
    if (next <= period) return;
    u64 n = (next + (u64)period - 1) / period;
    const i32 r = s_d.reg_index;
    if (r > 0) {
        const u32 v = ctx->gpr[r];
        const u64 room = v == 0 ? 0 : (u64)v - 1;
        if (room < n) n = room;
    }
    if (n == 0) return;
    const u64 skip = (u64)period * n;
    if (skip > MAX_SKIP) return;
    if (r > 0) ctx->gpr[r] -= (u32)n;
    s_stats.skips++;
    s_stats.cycles_skipped += skip;
    s_stats.last_key = idle_skip_site;
    s_stats.last_period = period;
    clock_charge_with_pending((u32)skip);
    s_d.matches = 0;
    snapshot(ctx);
    record(cycle_counter);
}
}  // namespace

void clock_idle_skip_reset(u64 now) {
    forget();
    clear_pattern();
    s_d.time = now;
}

void clock_set_idle_skip(bool on) { s_enabled = on ? 1 : 0; }

namespace {
// The setting alone, read from PSX_IDLE_SKIP when start-up has not set it.
bool setting_on(void) {
    if (s_enabled < 0) {
        std::string v;
        s_enabled = env_get("PSX_IDLE_SKIP", &v) && !v.empty() && v[0] == '1' ? 1 : 0;
    }
    return s_enabled != 0;
}

// A netplay session and the rollback self-check replay frames and compare
// machines: a skip would make the replay's timing differ from the run's.
bool replays_compared(void) { return netplay_is_active() || rollback_selfcheck_is_enabled(); }
}  // namespace

bool clock_idle_skip_enabled(void) { return setting_on() && !replays_compared(); }

void clock_idle_skip_suppress(bool on) {
    if (on) s_suppress++;
    else if (s_suppress > 0) s_suppress--;
}

IdleSkipStats clock_idle_skip_stats(void) { return s_stats; }

namespace {
// A check leaves the detector as it is while a replay runs or native code
// suppresses it, and forgets the loop where no wait loop can be.
bool detector_held(void) { return lockstep_replay_active || s_suppress > 0; }
bool no_wait_loop_here(u32 site_pc) {
    return site_pc == 0 || exc_handler_active() || bios_stop_latch || cpu_precise_slice_active() || lockstep_mode != 0;
}

void start_over(u32 site_pc) {
    idle_skip_site = site_pc;
    s_d.valid = false;
    clear_pattern();
    record(cycle_counter);
}
}  // namespace

void clock_idle_skip_restart(u32 site_pc) {
    if (detector_held()) return;
    if (site_pc == 0) forget();
    else start_over(site_pc);
}

void clock_idle_skip_check(CpuContext* ctx, u32 site_pc) {
    if (detector_held() || !setting_on() || replays_compared()) return;
    if (no_wait_loop_here(site_pc)) {
        forget();
        return;
    }
    const u64 now = cycle_counter;
    const MemCounters* c = s_counters;
    if (site_pc != idle_skip_site || c->raw_stores != s_d.stores || c->io_accesses != s_d.io) {
        start_over(site_pc);
        return;
    }
    if (!s_d.valid) {
        snapshot(ctx);
        clear_pattern();
        record(now);
        return;
    }
    i32 delta = 0;
    const i32 index = compare(ctx, &delta);
    const u32 diff = (u32)(now - s_d.time);
    if (index == NO_PATTERN || diff == 0 || diff > MAX_PERIOD) {
        clear_pattern();
        snapshot(ctx);
        record(now);
        return;
    }
    if (diff == s_d.period && index == s_d.reg_index && delta == s_d.reg_delta) {
        const u32 m = s_d.matches;
        if (m <= MATCHES_CAP) s_d.matches = m + 1;
        snapshot(ctx);
        record(now);
        if (m < CONFIRMATIONS) return;
        try_skip(ctx, diff);
        return;
    }
    s_d.period = diff;
    s_d.reg_index = index;
    s_d.reg_delta = delta;
    s_d.matches = 1;
    snapshot(ctx);
    record(now);
}
