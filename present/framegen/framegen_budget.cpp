// Frame generation's cadence, budget and back-off arithmetic.
#include "present/framegen/framegen_budget.h"

#include <algorithm>
#include <cmath>

#include "platform/host_clock.h"

namespace {
// A display this much faster than a whole multiple of the guest still counts
// as that multiple: 59.94 fps on 60 Hz is one present per frame.
constexpr double CADENCE_SLACK = 0.985;
constexpr i32 MAX_MULTIPLE = 64;
}  // namespace

// The comparisons are negated so that NaN is rejected along with zero. A 30 fps guest on a 60 Hz
// display gives c = 0.5, so n = 1 misses the slack and n = 2 reaches 1.0.
i32 framegen_cadence_multiple(double T, double R) {
    if (!(T > 0.0) || !(R > 0.0)) return 0;
    const double c = 1.0 / (T * R);
    for (i32 n = 1; n < MAX_MULTIPLE; ++n)
        if ((double)n * c >= CADENCE_SLACK) return n;
    return MAX_MULTIPLE;
}

double framegen_cadence_rate(double T, double R) {
    if (!(T > 0.0) || !(R > 0.0)) return R;
    return (double)framegen_cadence_multiple(T, R) / T;
}

// With T = 33.3 ms, R = 120, a factor of 0.9, a real cost of 10 ms and a generated cost of 8 ms,
// there are 4 slots, about 20 ms are left and 2 images fit.
i32 framegen_affordable_frames(double T, double R, double real_cost, double gen_cost, double budget_factor,
                               i32 cap) {
    if (!(R > 0.0) || !(T > 0.0) || cap <= 0) return 0;
    const double slots = std::floor(R * T + 0.5);
    if (!(slots >= 2.0)) return 0;
    // Both this limit and k below are compared as doubles before the cast, so a huge quotient
    // cannot overflow i32.
    const i32 limit = slots - 1.0 < (double)cap ? (i32)(slots - 1.0) : cap;
    const double budget = T * budget_factor;
    const double left = budget - std::max(real_cost, 0.0);
    if (!(left > 0.0)) return 0;
    // No usable estimate: one probing image when a third of the budget is free.
    if (!(gen_cost > 0.0)) return left >= budget / 3.0 ? 1 : 0;
    const double k = std::floor(left / gen_cost);
    if (k >= (double)limit) return limit;
    return k > 0.0 ? (i32)k : 0;
}

double framegen_generated_interval(double T, double R, i32 count) {
    if (R > 0.0) return 1.0 / R;
    // count images split the real frame into count + 1 equal steps.
    if (count > 0 && T > 0.0) return T / (double)(count + 1);
    return std::max(T, 0.0);
}

u64 framegen_next_deadline(u64 previous_ns, u64 now_ns, u64 interval_ns) {
    // The order test comes before the subtraction, which would wrap in u64. With a 16 ms interval
    // and a previous deadline of 100, now = 105 gives 116, but now = 109 restarts at 125.
    if (previous_ns != 0 && previous_ns <= now_ns && now_ns - previous_ns < interval_ns / 2)
        return previous_ns + interval_ns;   // the cadence continues
    return now_ns + interval_ns;
}

double framegen_next_fraction(u64 elapsed_ns, u64 interval_ns, u64 frame_ns) {
    if (frame_ns == 0) return 0.0;
    const double x = ((double)elapsed_ns + (double)interval_ns) / (double)frame_ns;
    // A fraction this close to 1 would coincide with the next real frame, so it counts as none.
    return x < CADENCE_SLACK ? x : 0.0;
}

void framegen_backoff_init(FramegenBreaker* b, double initial, double maximum, double window) {
    *b = FramegenBreaker{};
    b->hold_until = FRAMEGEN_NEVER;
    b->last_end = FRAMEGEN_NEVER;
    b->initial = initial;
    b->maximum = maximum;
    b->window = window;
}

double framegen_backoff_trip(FramegenBreaker* b, double now, const char* reason) {
    b->trips += 1;
    b->reason = reason;
    // A trip inside a running hold is counted and replaces the reason, but does not lengthen the
    // hold. The value returned here is a time, not a length.
    if (b->hold_until > now) return b->hold_until;
    // With initial 1, maximum 8 and window 10, trips at 0, 5 and 20 s hold for 1, 2 and again 1 s.
    if (b->delay > 0.0 && now - b->last_end <= b->window)
        b->delay = std::min(b->delay * 2.0, b->maximum);
    else
        b->delay = b->initial;
    b->hold_until = b->last_end = now + b->delay;
    return b->delay;
}

i32 framegen_deadline_reached(const FramegenBreaker* b, double now) { return now >= b->hold_until ? 1 : 0; }

void framegen_cost_estimator_init(FramegenCostEstimator* e, double hold_initial, double hold_maximum) {
    *e = FramegenCostEstimator{};
    e->hold = hold_initial;
    e->hold_initial = hold_initial;
    e->hold_maximum = hold_maximum;
    e->over_since = -1.0;
}

// Overlapping requests take the larger count and do not add up.
void framegen_cost_estimator_skip(FramegenCostEstimator* e, i32 n) { e->skip = std::max(e->skip, n); }

void framegen_cost_estimator_sample(FramegenCostEstimator* e, double cost, double budget) {
    if (!(cost > 0.0)) return;
    if (e->skip > 0) {
        e->skip -= 1;
        e->skipped += 1;
        return;
    }
    e->samples += 1;
    double stored;
    // The probe's sample replaces the average outright; blending would keep 80 % of the value that
    // tripped the guard.
    if (e->probing == 1) {
        // The probe after a trip decides the next hold.
        e->average = cost;
        e->probing = 0;
        if (budget > 0.0 && cost > budget)
            e->hold = std::min(e->hold * 2.0, e->hold_maximum);
        else
            e->hold = e->hold_initial;
        stored = cost;
    } else {
        if (e->average <= 0.0) {
            e->average = cost;
        } else {
            // With an average of 2 ms, a 20 ms spike counts as 8 ms and moves the average to 3.2
            // ms instead of 5.6 ms.
            if (e->clamp == 1) cost = std::min(cost, 4.0 * e->average);
            e->average = 0.2 * cost + 0.8 * e->average;
        }
        stored = e->average;
    }
    // Sampling only clears the over-budget timer; framegen_budget_guard_update starts it.
    if (budget <= 0.0 || budget >= stored) e->over_since = -1.0;
}

double framegen_budget_guard_update(FramegenCostEstimator* e, double now, double budget) {
    if (!(e->average > 0.0)) return 0.0;
    if (e->probing == 1) {
        // The zero is returned once per trip. Until the probe's sample arrives or the hold ends,
        // later calls get the old average.
        if (now - e->probe_start < e->hold) return e->average;
        e->probing = 0;
        e->over_since = now;
    }
    if (budget > 0.0 && e->average > budget) {
        if (e->over_since < 0.0) {
            e->over_since = now;
            return e->average;
        }
        if (now - e->over_since >= e->hold) {
            e->over_since = now;
            e->probing = 1;
            e->probe_start = now;
            e->probes += 1;
            return 0.0;
        }
        return e->average;
    }
    e->over_since = -1.0;
    return e->average;
}

void framegen_ticker_init(FramegenCeiling* c, i32 end, double interval) {
    c->current = end;
    c->end = end;
    c->last_tick = FRAMEGEN_NEVER;
    c->interval = interval;
}

void framegen_ticker_restart(FramegenCeiling* c, i32 n, double now) {
    if (n <= 0) return;
    // For n of 1 or 2 the ceiling drops to 1. It is never raised here, and the climb timer
    // restarts even when the ceiling stays.
    const i32 v = n >= 3 ? n : 2;
    if (v <= c->current) c->current = v - 1;
    c->last_tick = now;
}

i32 framegen_ticker_advance(FramegenCeiling* c, double now) {
    while (c->current < c->end && now - c->last_tick >= c->interval) {
        c->current += 1;
        // Stepping by the interval keeps the remainder: 12 s after trouble with a 5 s interval,
        // two steps are taken and 2 s carry over. Adding to the "never" value would be lost in
        // rounding, so that case starts from now.
        c->last_tick = c->last_tick < -1e29 ? now : c->last_tick + c->interval;
    }
    return c->current;
}

i32 framegen_late_frame_check(FramegenLateTracker* t, double now, double interval, double slack) {
    if (!(interval > 0.0)) return 0;
    if (!t->started) {
        t->started = 1;
        t->expected = now + interval;
        return 0;
    }
    if (now > t->expected + slack) {
        // Restarting from now reports one delay once, instead of marking every following frame
        // late.
        t->expected = now + interval;
        return 1;
    }
    // A frame early by more than an interval restarts the schedule from now.
    t->expected = (now < t->expected - interval ? now : t->expected) + interval;
    return 0;
}

u64 framegen_perf_clock_ns(void) { return clock_host_nanoseconds(); }
