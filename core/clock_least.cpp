// Least form of the event clock until the device-stepping clock lands:
// charges go straight into the counter and an event run only moves the
// deadline, as it would with no device reporting an event.
#include "core/clock.h"

#include "core/cpu_context.h"

namespace {
constexpr u64 k_max_step = 0x4000;  // cycles between device steps at most
}

void clock_run_events(void) {
    if (events_running) return;
    events_running = 1;
    next_event_deadline = cycle_counter + k_max_step;
    events_running = 0;
}

void clock_add_cycles(u32 n) {
    if (lockstep_replay_active || n == 0) return;
    cycle_counter += n;
    if (!events_running && (next_event_deadline == 0 || cycle_counter >= next_event_deadline)) clock_run_events();
}

void clock_sync_for_io(void) {
    u32 batch = cycle_batch;
    cycle_batch = 0;
    cycle_batch_limit = 0;
    clock_add_cycles(batch);
}

u64 clock_now(void) { return cycle_counter + cycle_batch; }
