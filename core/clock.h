// Event clock: the one time base of the console, counted in guest CPU
// cycles (33,868,800 a second). The counters and flags it keeps are the
// runtime globals of core/cpu_context.h (cycle_counter, next_event_deadline,
// cycle_batch, events_running, ...).
#pragma once
#include "platform/types.h"

// Catches the devices up to cycle_counter and sets the next deadline.
void clock_run_events(void);
// Charges n cycles in whatever accounting mode is active.
void clock_add_cycles(u32 n);
// Before every I/O register access: settles the batch and brings the
// devices to the current cycle.
void clock_sync_for_io(void);
// cycle_counter + cycle_batch: what every device reads as "now".
u64 clock_now(void);
