// Frame generation's cadence, affordability, deadlines and the back-off
// state machines, on the worked cases of their design.
#include "present/framegen/framegen_budget.h"

#include <gtest/gtest.h>

namespace {

TEST(FramegenCadence, MultipleFollowsPresentsPerFrameWithSlack) {
    const struct {
        double t, r;
        i32 n;
    } cases[] = {
        {1.0, 1.001, 1},   // 59.94 fps on 60 Hz
        {1.0, 2.002, 2},   {1.0, 2.4, 3},     // 144 Hz
        {1.0, 2.03, 2},    {1.0, 2.04, 3},    {1.0, 0.5, 1},   // a display slower than the guest
        {1.0 / 59.94, 60.0, 1}, {1.0 / 59.94, 120.0, 2}, {1.0 / 59.94, 144.0, 3}, {1.0 / 59.94, 240.0, 4},
        {1.0, 63.0 / 0.985 + 0.5, 64},   // beyond 63 x the guest rate
        {1.0, 1000.0, 64}, {0.0, 60.0, 0}, {1.0 / 60, -1.0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(framegen_cadence_multiple(c.t, c.r), c.n) << "T " << c.t << " R " << c.r;
}

TEST(FramegenCadence, RateIsTheMultipleOverTheInterval) {
    EXPECT_DOUBLE_EQ(framegen_cadence_rate(1.0 / 59.94, 144.0), 3 * 59.94);
    EXPECT_DOUBLE_EQ(framegen_cadence_rate(0.0, 144.0), 144.0);
    EXPECT_DOUBLE_EQ(framegen_cadence_rate(1.0 / 60, -5.0), -5.0);
}

TEST(FramegenCadence, AffordableFrames) {
    const struct {
        double t, r, real, gen, factor;
        i32 cap, want;
    } cases[] = {
        {1.0 / 60, 120, 0.005, 0.002, 0.85, 15, 1},   // k = 4, limited by one free slot
        {1.0 / 60, 120, 0.005, 0.0, 0.85, 15, 1},     // no estimate: a probe, a third is free
        {1.0 / 60, 120, 0.02, 0.002, 0.85, 15, 0},    // the real frame takes it all
        {1.0 / 60, 120, 0.011, 0.0, 0.85, 15, 0},     // less than a third free: no probe
        {1.0 / 15, 240, 0.005, 0.002, 0.85, 15, 15},  // 16 slots, capped
        {1.0 / 15, 240, 0.005, 0.002, 0.85, 6, 6},
        {1.0 / 15, 240, 0.040, 0.004, 0.85, 15, 4},   // left 0.01667 / 0.004
        {1.0 / 15, 240, -1.0, 0.1, 0.85, 15, 0},      // negative real cost counts as 0; gen cost too large
        {1.0 / 60, 60, 0.0, 0.001, 0.85, 15, 0},      // one slot only
        {1.0 / 60, 120, 0.0, 0.001, 0.85, 0, 0},
        {0.0, 120, 0.0, 0.001, 0.85, 15, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(framegen_affordable_frames(c.t, c.r, c.real, c.gen, c.factor, c.cap), c.want)
            << "T " << c.t << " R " << c.r << " real " << c.real << " gen " << c.gen << " cap " << c.cap;
}

TEST(FramegenCadence, GeneratedInterval) {
    EXPECT_DOUBLE_EQ(framegen_generated_interval(1.0 / 60, 120.0, 1), 1.0 / 120);
    EXPECT_DOUBLE_EQ(framegen_generated_interval(0.03, 0.0, 2), 0.01);
    EXPECT_DOUBLE_EQ(framegen_generated_interval(0.03, 0.0, 0), 0.03);
    EXPECT_DOUBLE_EQ(framegen_generated_interval(-1.0, 0.0, 2), 0.0);
}

TEST(FramegenCadence, NextDeadline) {
    const u64 now = 1000000000ull, i = 8000000ull;
    EXPECT_EQ(framegen_next_deadline(0, now, i), now + i);              // none yet
    EXPECT_EQ(framegen_next_deadline(now + 5, now, i), now + i);        // still ahead
    EXPECT_EQ(framegen_next_deadline(now - i / 2, now, i), now + i);    // missed by half
    EXPECT_EQ(framegen_next_deadline(now - i / 2 + 1, now, i), now + i / 2 + 1);   // cadence continues
    EXPECT_EQ(framegen_next_deadline(now, now, i), now + i);
}

TEST(FramegenCadence, NextFraction) {
    EXPECT_EQ(framegen_next_fraction(8333333, 8333333, 16666667), 0.0);   // just under 1 but past 0.985
    EXPECT_DOUBLE_EQ(framegen_next_fraction(0, 8333333, 16666667), 8333333.0 / 16666667.0);
    EXPECT_DOUBLE_EQ(framegen_next_fraction(1000, 4000, 10000), 0.5);
    EXPECT_EQ(framegen_next_fraction(1000, 4000, 0), 0.0);
}

TEST(FramegenBreaker, HoldsDoubleWithinTheWindowAndAreNotExtendedWhileHeld) {
    FramegenBreaker b;
    framegen_backoff_init(&b, 0.5, 8.0, 2.0);
    EXPECT_EQ(framegen_deadline_reached(&b, 0.0), 1);
    EXPECT_DOUBLE_EQ(framegen_backoff_trip(&b, 0.0, "guest late"), 0.5);
    EXPECT_EQ(framegen_deadline_reached(&b, 0.4), 0);
    EXPECT_DOUBLE_EQ(framegen_backoff_trip(&b, 0.6, "guest late"), 1.0);
    EXPECT_DOUBLE_EQ(framegen_backoff_trip(&b, 2.0, "queue backed up"), 2.0);   // 0.4 s after the hold ended
    EXPECT_DOUBLE_EQ(framegen_backoff_trip(&b, 2.5, "guest late"), 4.0);        // held until 4.0
    EXPECT_DOUBLE_EQ(b.delay, 2.0);
    EXPECT_EQ(b.trips, 4u);
    EXPECT_STREQ(b.reason, "guest late");
    EXPECT_EQ(framegen_deadline_reached(&b, 4.0), 1);
    // Far beyond the window the hold starts over; doubling stops at the maximum.
    EXPECT_DOUBLE_EQ(framegen_backoff_trip(&b, 10.0, "x"), 0.5);
    double t = 10.5, d = 0;
    for (int k = 0; k < 6; ++k) t += (d = framegen_backoff_trip(&b, t, "x"));
    EXPECT_DOUBLE_EQ(d, 8.0);
}

TEST(FramegenEstimator, AveragesClampsAndSkips) {
    FramegenCostEstimator e;
    framegen_cost_estimator_init(&e, 2.0, 16.0);
    EXPECT_EQ(e.over_since, -1.0);
    framegen_cost_estimator_sample(&e, 0.0, 0.01);   // no cost: ignored
    EXPECT_EQ(e.samples, 0u);
    framegen_cost_estimator_sample(&e, 0.002, 0.01);
    EXPECT_DOUBLE_EQ(e.average, 0.002);
    e.clamp = 1;
    framegen_cost_estimator_sample(&e, 0.02, 0.01);   // counted as 0.008
    EXPECT_DOUBLE_EQ(e.average, 0.0032);
    e.clamp = 0;
    framegen_cost_estimator_skip(&e, 3);
    framegen_cost_estimator_skip(&e, 2);   // a smaller request does not shorten it
    for (int k = 0; k < 3; ++k) framegen_cost_estimator_sample(&e, 1.0, 0.01);
    EXPECT_DOUBLE_EQ(e.average, 0.0032);
    EXPECT_EQ(e.skipped, 3u);
    framegen_cost_estimator_sample(&e, 0.0132, 0.01);
    EXPECT_DOUBLE_EQ(e.average, 0.2 * 0.0132 + 0.8 * 0.0032);
    EXPECT_EQ(e.samples, 3u);
}

TEST(FramegenEstimator, GuardTripsAfterTheHoldAndProbes) {
    FramegenCostEstimator e;
    framegen_cost_estimator_init(&e, 2.0, 16.0);
    EXPECT_EQ(framegen_budget_guard_update(&e, 0.0, 0.004), 0.0);   // no sample yet
    framegen_cost_estimator_sample(&e, 0.005, 0.004);
    EXPECT_DOUBLE_EQ(framegen_budget_guard_update(&e, 10.0, 0.004), 0.005);
    EXPECT_DOUBLE_EQ(framegen_budget_guard_update(&e, 11.0, 0.004), 0.005);
    EXPECT_EQ(framegen_budget_guard_update(&e, 12.0, 0.004), 0.0);   // trip
    EXPECT_EQ(e.probes, 1u);
    EXPECT_DOUBLE_EQ(framegen_budget_guard_update(&e, 13.9, 0.004), 0.005);
    EXPECT_DOUBLE_EQ(framegen_budget_guard_update(&e, 14.0, 0.004), 0.005);   // the hold has passed
    EXPECT_EQ(e.over_since, 14.0);
    EXPECT_EQ(e.probing, 0);
    EXPECT_DOUBLE_EQ(framegen_budget_guard_update(&e, 15.9, 0.004), 0.005);
    EXPECT_EQ(framegen_budget_guard_update(&e, 16.0, 0.004), 0.0);   // timer restarted from 14
    // The probe's cost decides the next hold: over budget doubles it ...
    framegen_cost_estimator_sample(&e, 0.006, 0.004);
    EXPECT_DOUBLE_EQ(e.hold, 4.0);
    EXPECT_DOUBLE_EQ(e.average, 0.006);
    // ... and within budget it falls back; an average within budget clears the timer.
    EXPECT_EQ(framegen_budget_guard_update(&e, 20.0, 0.004), 0.0);   // over since 16, for the new 4 s
    framegen_cost_estimator_sample(&e, 0.003, 0.004);
    EXPECT_DOUBLE_EQ(e.hold, 2.0);
    EXPECT_EQ(e.over_since, -1.0);
    EXPECT_DOUBLE_EQ(framegen_budget_guard_update(&e, 25.0, 0.004), 0.003);
}

TEST(FramegenCeiling, DropsBelowTheCountAndClimbsBackOnePerInterval) {
    FramegenCeiling c;
    framegen_ticker_init(&c, 15, 2.0);
    EXPECT_EQ(framegen_ticker_advance(&c, 0.0), 15);
    const double t = 100.0;
    framegen_ticker_restart(&c, 4, t);
    EXPECT_EQ(c.current, 3);
    EXPECT_EQ(framegen_ticker_advance(&c, t + 1.9), 3);
    EXPECT_EQ(framegen_ticker_advance(&c, t + 2.0), 4);
    EXPECT_EQ(framegen_ticker_advance(&c, t + 25.0), 15);
    EXPECT_EQ(framegen_ticker_advance(&c, t + 60.0), 15);
    framegen_ticker_restart(&c, 1, t);   // one image in use: at least 1 remains
    EXPECT_EQ(c.current, 1);
    framegen_ticker_restart(&c, 0, t + 50);   // nothing planned: ignored
    EXPECT_EQ(c.last_tick, t);
    framegen_ticker_restart(&c, 6, t);   // above the ceiling: it stays
    EXPECT_EQ(c.current, 1);
}

TEST(FramegenLateTracker, FlagsFramesPastTheSlack) {
    FramegenLateTracker lt{};
    const double i = 1.0 / 60, slack = 2.0 / 60;
    EXPECT_EQ(framegen_late_frame_check(&lt, 1.0, 0.0, slack), 0);   // no interval
    EXPECT_EQ(lt.started, 0);
    EXPECT_EQ(framegen_late_frame_check(&lt, 1.0, i, slack), 0);
    EXPECT_DOUBLE_EQ(lt.expected, 1.0 + i);
    EXPECT_EQ(framegen_late_frame_check(&lt, 1.0 + i + 0.001, i, slack), 0);   // a little late
    EXPECT_DOUBLE_EQ(lt.expected, 1.0 + 2 * i);
    EXPECT_EQ(framegen_late_frame_check(&lt, 1.0 + 2 * i + slack + 0.001, i, slack), 1);
    EXPECT_DOUBLE_EQ(lt.expected, 1.0 + 2 * i + slack + 0.001 + i);
    // Early by more than an interval: the schedule restarts from now.
    const double early = lt.expected - 2 * i;
    EXPECT_EQ(framegen_late_frame_check(&lt, early, i, slack), 0);
    EXPECT_DOUBLE_EQ(lt.expected, early + i);
}

TEST(FramegenClock, PerfClockIsMonotonic) {
    const u64 a = framegen_perf_clock_ns(), b = framegen_perf_clock_ns();
    EXPECT_GT(a, 0u);
    EXPECT_GE(b, a);
}

}  // namespace
