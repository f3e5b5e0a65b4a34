// Frame generation's numbers: how many presents fall on one real frame, how
// many in-between images the render thread can afford, when the next one is
// due, and the small state machines that back off after trouble.
//
// Pure functions of their arguments or of the record passed. T is the real
// frame interval in seconds, R a rate in presents per second; times are
// seconds of a monotonic clock unless marked ns. -1e30 means "never"; a
// comparison with -1e29 tells it from a real time.
#pragma once
#include "platform/types.h"

constexpr double FRAMEGEN_NEVER = -1e30;

// Exponential back-off: generation is refused while held.
struct FramegenBreaker {
    double hold_until;   // refused while the time is below this
    double delay;        // length of the current or last hold
    double last_end;     // end of the last hold
    double initial;      // first hold length
    double maximum;      // longest hold
    double window;       // a trip this soon after the last hold doubles it
    u32 trips;
    const char* reason;  // reason of the last trip
};

// Average cost of one generated frame, with a guard that stops planning on
// it after it has stayed over budget for `hold` seconds.
struct FramegenCostEstimator {
    double average;      // seconds; 0 = no sample yet
    u32 samples;
    u32 skipped;
    u32 probes;          // times the guard tripped
    i32 skip;            // samples still to ignore
    i32 probing;         // 1 after a trip until the next sample or the hold's end
    double over_since;   // over budget since this time; -1 = not over
    double probe_start;  // time of the last trip
    double hold;
    double hold_initial;
    double hold_maximum;
    i32 clamp;           // 1: a sample above 4 x average counts as 4 x average
};

// A ceiling that climbs back by one per interval up to `end`.
struct FramegenCeiling {
    i32 current;
    i32 end;
    double last_tick;    // FRAMEGEN_NEVER = none
    double interval;
};

// Tells when the guest delivered a frame later than its rate promised.
struct FramegenLateTracker {
    double expected;     // when the next end of frame is due
    i32 started;
};

// Presents per real frame, 1..64 (a display up to ~1.5 % faster than a
// whole multiple still counts as that multiple); 0 when T or R <= 0.
i32 framegen_cadence_multiple(double T, double R);
// The multiple as a rate, n / T; R itself when T or R <= 0.
double framegen_cadence_rate(double T, double R);
// In-between images per real frame that fit in T x budget_factor after the
// real frame's cost, at most min(presents - 1, cap).
i32 framegen_affordable_frames(double T, double R, double real_cost, double gen_cost, double budget_factor,
                               i32 cap);
// Seconds between generated presents.
double framegen_generated_interval(double T, double R, i32 count);
// The next present deadline: the cadence continues from `previous_ns` unless
// there is none, it lies ahead, or it was missed by half an interval.
u64 framegen_next_deadline(u64 previous_ns, u64 now_ns, u64 interval_ns);
// Where the next in-between image falls between two real images (0 = none).
double framegen_next_fraction(u64 elapsed_ns, u64 interval_ns, u64 frame_ns);

void framegen_backoff_init(FramegenBreaker* b, double initial, double maximum, double window);
// Starts or doubles a hold; returns the new delay, or the current end of the
// hold when one is still running.
double framegen_backoff_trip(FramegenBreaker* b, double now, const char* reason);
i32 framegen_deadline_reached(const FramegenBreaker* b, double now);

void framegen_cost_estimator_init(FramegenCostEstimator* e, double hold_initial, double hold_maximum);
// Ignores the next n samples (when n is more than already pending).
void framegen_cost_estimator_skip(FramegenCostEstimator* e, i32 n);
void framegen_cost_estimator_sample(FramegenCostEstimator* e, double cost, double budget);
// The cost to plan with; 0 when there is no estimate or the guard tripped.
double framegen_budget_guard_update(FramegenCostEstimator* e, double now, double budget);

void framegen_ticker_init(FramegenCeiling* c, i32 end, double interval);
// Trouble while n images were planned: the ceiling drops below n (not below 1).
void framegen_ticker_restart(FramegenCeiling* c, i32 n, double now);
i32 framegen_ticker_advance(FramegenCeiling* c, double now);

// 1 when this end of frame came more than `slack` after it was due.
i32 framegen_late_frame_check(FramegenLateTracker* t, double now, double interval, double slack);

// Nanoseconds of the host's monotonic clock, for timing generated frames.
u64 framegen_perf_clock_ns(void);
