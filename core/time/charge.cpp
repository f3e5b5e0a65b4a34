// The full route of a charge (core/time/charge.h has the decision table).
#include "core/time/charge.h"

void clock_add_cycles(u32 n) {
    if (lockstep_replay_active) {   // a replay never moves device time
        clock_replay_charge(n);
        return;
    }
    if (n == 0) return;
    if (event_step_conservative) {
        clock_step_conservative(n);
        return;
    }
    cycle_counter += n;
    if (!events_running && (next_event_deadline == 0 || cycle_counter >= next_event_deadline)) clock_run_events();
}
