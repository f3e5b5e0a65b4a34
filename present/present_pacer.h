// The frame pacer: the emulation thread waits here for the next frame
// deadline. The first call starts the pacer without waiting; each wait
// sleeps in whole milliseconds (minus one) and spins the last millisecond,
// then moves the deadline on by one period, so a late frame is caught up by
// the following waits. Twelve periods or more behind, the pacer starts over
// from now. Times are the host clock's nanoseconds (clock_host_nanoseconds).
// Emulation thread only; no locks.
#pragma once
#include "platform/types.h"

struct PresentPacer {
    u64 deadline;   // next deadline in clock ticks; 0: not started
};

// Waits for the pacer's deadline with a period of interval_ms (a period
// below one tick does nothing).
void present_pacer_wait(PresentPacer* pacer, double interval_ms);

// The clock the pacer reads and sleeps on: nanosecond ticks and a sleep of
// whole milliseconds. Null entries (or a null table) restore the host clock.
struct PresentPacerClock {
    u64 (*now)(void);
    void (*sleep_ms)(u32 ms);
};
void present_pacer_set_clock(const PresentPacerClock* clock);
