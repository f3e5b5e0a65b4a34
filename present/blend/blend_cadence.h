// The cadence of temporal blending: how many blended presents fall into one
// capture interval (the time between two guest frames) and which weight of
// the newest capture each one shows. Times are ticks of a counter of a
// given frequency (doubles, so that fractional periods do not drift); the
// weights run from `alpha_from` at the start of the interval to `alpha_to`
// at its end. Plain arithmetic, no clock of its own; any thread.
#pragma once
#include "platform/types.h"

struct BlendCadence {
    double capture_deadline;   // end of the current capture interval
    double next_present;       // next present tick
    double interval_start, interval_end;
    double present_period;
    double alpha_from, alpha_to;   // 0..1
};

// All fields 0.
void present_blend_cadence_reset(BlendCadence* c);
// A new capture at `now`: starts the next interval. Refused (the record
// zeroed) unless the frequency is known, both rates are finite with
// 1 <= capture_rate <= present_rate <= 1000, and both periods are at least
// one tick. The interval follows the previous one unless that deadline is
// unset, more than one capture period ahead or more than four behind, in
// which case it starts over from now.
bool present_blend_cadence_start(BlendCadence* c, u64 now, u64 frequency, double capture_rate, double present_rate,
                                 double alpha_from, double alpha_to);
// The next present of the interval: its tick (now at the earliest, the
// interval's end at the latest) and weight; false when the interval has no
// present left.
bool present_blend_cadence_next(BlendCadence* c, u64 now, u64* tick, float* alpha);
// The interval's end as a tick, 0 when none is set.
u64 present_blend_cadence_deadline(const BlendCadence* c);
// True when any of the three flags is set or either setting changed (d to f,
// e to g).
bool present_blend_changed(i32 a, i32 b, i32 c, double d, double e, double f, double g);
