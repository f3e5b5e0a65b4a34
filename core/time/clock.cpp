// The event clock: device stepping and the deadline (charging is charge.h).
#include "core/time/clock.h"

#include "core/time/charge.h"

#include <algorithm>
#include <cstring>

#include "core/dispatch/dispatch.h"
#include "core/cpu/interp.h"
#include "core/time/idle_skip.h"
#include "core/time/vblank.h"
#include "platform/switches.h"

namespace {

void no_advance(u32) {}
u32 no_event(void) { return CLOCK_NO_EVENT; }
constexpr ClockDevice k_none[CLOCK_DEVICE_COUNT] = {
    {no_advance, no_event, nullptr, "none"}, {no_advance, no_event, nullptr, "none"},
    {no_advance, no_event, nullptr, "none"}, {no_advance, no_event, nullptr, "none"},
    {no_advance, no_event, nullptr, "none"}, {no_advance, no_event, nullptr, "none"},
};

const ClockDevice* s_installed = k_none;   // the machine's devices
const ClockDevice* s_devices = k_none;     // the ones stepped (tests may script them)

// The stepped devices' two hot entries, packed for the stepping loops.
struct Step {
    void (*advance)(u32);
    u32 (*cycles_to_event)(void);
};
Step s_step[CLOCK_DEVICE_COUNT] = {
    {no_advance, no_event}, {no_advance, no_event}, {no_advance, no_event},
    {no_advance, no_event}, {no_advance, no_event}, {no_advance, no_event},
};

void use_devices(const ClockDevice* devices) {
    s_devices = devices;
    for (int i = 0; i < CLOCK_DEVICE_COUNT; ++i) s_step[i] = {devices[i].advance, devices[i].cycles_to_event};
}
u64 s_events_done_at;

u8 s_override_active;
u64 s_override_saved;

u32 s_hook_period;
ClockPeriodicHook s_hook;
u64 s_hook_next_due;   // 0 = not armed

bool s_run_count_armed;
u64 s_event_run_count;

bool s_timing_restored;   // the state loader restored the context's timing fields

// Cycles until the nearest device event, at least 1.
u32 nearest_event(void) {
    u32 next = CLOCK_NO_EVENT;
    for (int i = 0; i < CLOCK_DEVICE_COUNT; ++i) next = std::min(next, s_step[i].cycles_to_event());
    return std::max(next, 1u);
}

void advance_devices(u32 k) {
    cycle_counter += k;
    for (int i = 0; i < CLOCK_DEVICE_COUNT; ++i) s_step[i].advance(k);
}

// Diagnostic mode: every cycle is a separate device step.
void conservative_charge(u32 n) {
    if (events_running) {   // a charge from inside a device step only counts
        cycle_counter += n;
        return;
    }
    events_running = 1;
    clock_check_vblank();
    for (u32 i = 0; i < n; ++i) {
        advance_devices(1);
        clock_check_vblank();
    }
    s_events_done_at = cycle_counter;
    next_event_deadline = 0;
    events_running = 0;
}

void run_periodic_hook(u64 target) {
    if (!s_hook_period || !s_hook) return;
    // Unarmed (0 wraps to the top) or a counter that moved backwards: re-arm
    // at the next whole multiple of the period, so the hook keeps the same
    // phase whether a run started at cycle 0 or from a loaded state.
    if (s_hook_next_due - 1 >= target + s_hook_period) {
        s_hook_next_due = (target / s_hook_period + 1) * s_hook_period;
        return;
    }
    if (target < s_hook_next_due) return;
    const u64 periods = (target - s_hook_next_due) / s_hook_period + 1;
    s_hook_next_due += periods * s_hook_period;
    s_hook(target, (u32)std::min<u64>(periods, 0xFFFFFFFFu));
}

}  // namespace

void clock_reset(void) {
    cycle_counter = 0;
    s_events_done_at = 0;
    next_event_deadline = 0;
    events_running = 0;
    cycle_batch = 0;
    cycle_batch_limit = 0;
    translated_depth = 0;
    s_hook_next_due = 0;
}

void clock_read_conservative_setting(void) {
    if (runtime_switches.event_step_conservative) event_step_conservative = 1;
}

void clock_set_periodic_hook(u32 period, ClockPeriodicHook hook) {
    s_hook_period = period;
    s_hook = hook;
}

void clock_replay_charge(u32 n) {
    if (s_override_active) cycle_counter += n;
}

void clock_step_conservative(u32 n) { conservative_charge(n); }

void clock_run_events(void) {
    if (events_running) return;   // a device handler never re-enters the stepping
    if (s_run_count_armed) ++s_event_run_count;
    events_running = 1;
    const u64 target = cycle_counter;
    if (s_events_done_at < target) {
        cycle_counter = s_events_done_at;
        for (;;) {
            clock_check_vblank();
            if (cycle_counter >= target) break;
            const u32 next = nearest_event();
            const u32 step = (u32)std::max<u64>(std::min<u64>(next, target - cycle_counter), 1);
            if (step >= 2 && step == next) {
                // The event falls inside the span: give its cycle a step of its own.
                advance_devices(step - 1);
                advance_devices(1);
            } else {
                advance_devices(step);
            }
        }
        s_events_done_at = target;
    }
    run_periodic_hook(target);
    clock_schedule_next_event();
    events_running = 0;
}

void clock_schedule_next_event(void) {
    u32 next = std::min(nearest_event(), CLOCK_MAX_STEP);
    if (s_hook_period && s_hook_next_due > cycle_counter) next = (u32)std::min<u64>(next, s_hook_next_due - cycle_counter);
    next_event_deadline = cycle_counter + next;
}

void clock_sync_for_io(void) {
    clock_flush_pending();
    if (s_events_done_at == cycle_counter)
        clock_schedule_next_event();   // devices current; a write may have moved an event
    else
        clock_run_events();
}

u64 clock_events_done_at(void) { return s_events_done_at; }

void clock_mark_timing_restored(void) { s_timing_restored = true; }

void clock_resync_after_state_load(CpuContext* ctx) {
    cycle_batch = 0;
    cycle_batch_limit = 0;
    translated_depth = 0;
    s_events_done_at = cycle_counter;
    next_event_deadline = 0;
    events_running = 0;
    clock_idle_skip_reset(cycle_counter);
    const bool restored = s_timing_restored;
    s_timing_restored = false;
    if (ctx && !restored) {
        ctx->hilo_ready_cycle = cycle_counter;
        ctx->gte_ready_cycle = cycle_counter;
        std::memset(ctx->countdown, 0, sizeof ctx->countdown);
        ctx->consume_index = 0;
        ctx->last_load_reg = CPU_NO_REG;
        ctx->pending_load_reg = CPU_NO_REG;
    }
    cpu_dispatch_reset_poll();
    cpu_clear_interp_load_delay();
}

bool clock_begin_cycle_override(u64 value) {
    if (!lockstep_replay_active || s_override_active) return false;
    s_override_saved = cycle_counter;
    cycle_counter = value;
    s_override_active = 1;
    return true;
}

u64 clock_end_cycle_override(void) {
    const u64 used = cycle_counter;
    if (s_override_active) {
        cycle_counter = s_override_saved;
        s_override_active = 0;
    }
    return used;
}

void clock_arm_event_run_count(bool armed) {
    s_run_count_armed = armed;
    if (armed) s_event_run_count = 0;
}

u64 clock_get_event_run_count(void) { return s_event_run_count; }

void clock_install_devices(const ClockDevice* devices) {
    const bool scripted = s_devices != s_installed;
    s_installed = devices ? devices : k_none;
    if (!scripted) use_devices(s_installed);
}

void clock_set_devices(const ClockDevice* devices) { use_devices(devices ? devices : s_installed); }

u32 clock_cycles_to_next_interrupt(u32 irq_mask) {
    u32 next = CLOCK_NO_EVENT;
    for (int i = 0; i < CLOCK_DEVICE_COUNT; ++i)
        if (s_installed[i].cycles_to_interrupt) next = std::min(next, s_installed[i].cycles_to_interrupt(irq_mask));
    return next;
}
