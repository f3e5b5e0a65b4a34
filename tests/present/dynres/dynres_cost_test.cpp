// The render-cost controller on scripted 60 Hz runs: over-budget windows
// and their reasons, fast descent and its time limit, strikes with their
// expiry and the undo that blocks down steps, a relieved queue, guest-bound
// and thin windows, headroom, the floor and the ceiling, holds, gaps and
// forcing.
#include "present/dynres/dynres_control.h"
#include "tests/present/dynres/dynres_run.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace dynres_run;

namespace {
// The null test comes first because strcmp on a null pointer is undefined. The text is compared,
// not the pointer, so the controller may keep its reason anywhere.
bool reason_is(const DynresCostController& c, const char* text) {
    return c.last_reason && std::strcmp(c.last_reason, text) == 0;
}

DynresCostParams no_descent() {
    DynresCostParams p;
    dynres_cost_defaults(&p);
    // A descent window of zero seconds keeps fast descent out of a run, so a heavy window costs
    // one level and the strike tests can follow single steps.
    p.descent_window_s = 0.0;
    return p;
}
}  // namespace

TEST(DynresCost, WindowClosesAfterFifteenSamplesAtSixtyHertz) {
    CostRun r;
    // Fourteen frames are 14/60 s, just short of the quarter second at which the fifteenth closes
    // the window.
    for (int i = 0; i < 14; ++i) r.sample(0.5);
    EXPECT_EQ(r.c.windows, 0u);
    r.sample(0.5);
    EXPECT_EQ(r.c.windows, 1u);
    EXPECT_EQ(r.c.samples, 0);
    EXPECT_NEAR(r.c.load, 0.5, 1e-12);
    EXPECT_NEAR(r.c.guest_hz, 60.0, 1e-9);
}

TEST(DynresCost, OverBudgetWindowsStepDown) {
    struct Case {
        const char* what;
        bool descent;
        i32 floor;
        double load, bp;
        int windows;   // identical windows fed
        i32 level;
        const char* reason;
        u64 fast_downs;
    };
    // Fast descent scales the load by the area ratio and takes the first level at or below 0.78.
    // From 6 at load 1.2, level 5 predicts 1.2 x 25/36 = 0.83 and level 4 predicts 1.2 x 16/36 =
    // 0.53, so it goes to 4. The rows at 0.9 and 0.84 lie on either side of the budget.
    const Case cases[] = {
        {"fast descent 6 -> 4 at load 1.2", true, 1, 1.2, 0, 1, 4, "fast descent (predicted from area)", 1},
        {"without fast descent one level", false, 1, 1.2, 0, 1, 5, "render cost over the interval", 0},
        {"over budget waits for a second window", true, 1, 0.9, 0, 1, 6, "start", 0},
        {"two windows over budget: one level is enough", true, 1, 0.9, 0, 2, 5, "render cost over budget", 0},
        {"a full queue steps at once", true, 1, 0.5, 0.06, 1, 5, "queue full (render thread behind)", 0},
        {"fast descent stops at the floor", true, 3, 3.0, 0, 1, 3, "fast descent (predicted from area)", 1},
        {"under budget", true, 1, 0.84, 0, 3, 6, "start", 0},
    };
    for (const Case& c : cases) {
        const DynresCostParams p = no_descent();
        // A null parameter pointer leaves fast descent on, as the first row needs.
        CostRun r(c.floor, 8, 6, c.descent ? nullptr : &p);
        for (int i = 0; i < c.windows; ++i) r.window(c.load, c.bp);
        EXPECT_EQ(r.c.level, c.level) << c.what;
        EXPECT_TRUE(reason_is(r.c, c.reason)) << c.what << ": " << r.c.last_reason;
        EXPECT_EQ(r.c.fast_downs, c.fast_downs) << c.what;
        // A descent over several levels is still one decision, so downs is 1 even for 6 -> 4.
        EXPECT_EQ(r.c.downs, c.level < 6 ? 1u : 0u) << c.what;
        if (c.level < 6) {
            // The step is taken on the sample that closes the window. The times compare exactly
            // because 15 frames of 1/60 s are a whole quarter second.
            EXPECT_EQ(r.c.last_reason_at, r.now()) << c.what;
            // A step clears the run of over-budget windows, so the old ones cannot help to trigger
            // the next step.
            EXPECT_EQ(r.c.over_count, 0) << c.what;
            EXPECT_TRUE(r.c.verifying && r.c.down_step) << c.what;
        }
    }
}

TEST(DynresCost, FastDescentStaysArmedForItsWindowUntilRearmed) {
    CostRun r;
    r.until(r.now() + 6.5, 0.6);   // armed at the first window, for 6 s
    EXPECT_FALSE(r.c.descent_armed);
    r.window(1.2);
    // The same load of 1.2 took two levels in the table above while descent was armed; here it
    // takes one.
    EXPECT_EQ(r.c.level, 5);
    EXPECT_EQ(r.c.fast_downs, 0u);

    dynres_cost_rearm(&r.c);
    // These four windows settle the verdict on the step to 5. They are within budget but do not
    // end the new descent, since it has not been used yet.
    r.until(r.now() + 1.0, 0.6);
    r.window(1.5);
    EXPECT_EQ(r.c.level, 3) << "4 x 4 x 1.5 / 25 is above 0.78, 3 x 3 x 1.5 / 25 below";
    EXPECT_EQ(r.c.fast_downs, 1u);
    EXPECT_TRUE(r.c.descent_used);
    r.window(0.6);   // the step's first window
    EXPECT_TRUE(r.c.descent_armed);
    r.window(0.6);   // a window within budget ends a used descent
    EXPECT_FALSE(r.c.descent_armed);
}

// A strike is a down step whose measured cost stays well above the area prediction. Two of them
// close together mean resolution is not what costs the time, so the lost levels are given back and
// further down steps wait.
TEST(DynresCost, StrikesUndoAndBlockDownSteps) {
    const DynresCostParams p = no_descent();
    CostRun r(1, 8, 6, &p);
    r.window(1.2);    // 6 -> 5
    r.window(1.15);   // the step's first window
    r.window(1.15);   // removed far less than predicted: a strike, and still over
    // From 1.2 the step to 5 predicted 1.2 x 25/36 = 0.83, but 1.15 was measured. That same window
    // is also over the interval, so the strike and the next step down happen together.
    EXPECT_EQ(r.c.strike, 1);
    // The start of the first struck step is kept so that the undo can return past both steps, to 6
    // and not to 5.
    EXPECT_EQ(r.c.strike_from, 6);
    EXPECT_EQ(r.c.level, 4);
    EXPECT_TRUE(reason_is(r.c, "render cost over the interval"));
    r.window(1.1);
    r.window(1.1);    // the second strike
    const double verdict = r.now();
    // The step to 4 predicted 1.15 x 16/25 = 0.74 and 1.1 was measured, which makes the second
    // strike.
    EXPECT_EQ(r.c.level, 6) << "back to where the first struck step started";
    EXPECT_EQ(r.c.undos, 1u);
    EXPECT_EQ(r.c.strike, 0);
    EXPECT_TRUE(reason_is(r.c, "two down steps did not lower the cost: undone, down steps blocked"));
    EXPECT_EQ(r.c.last_reason_at, verdict);
    EXPECT_EQ(r.c.down_blocked_until, verdict + 20.0);
    r.until(verdict + 19.75, 1.2);
    EXPECT_EQ(r.c.level, 6) << "down steps blocked";
    // Over-budget windows go on being counted during the block, although none of them may step.
    EXPECT_GT(r.c.over_count, 2);
    // This window closes exactly when the block runs out, and it already steps: the end time
    // itself is no longer blocked.
    r.window(1.2);
    EXPECT_EQ(r.c.level, 5);
    EXPECT_EQ(r.now(), verdict + 20.0);
    // The next pair of strikes within 300 s blocks twice as long.
    r.window(1.15);
    r.window(1.15);
    r.window(1.1);
    r.window(1.1);
    EXPECT_EQ(r.c.level, 6);
    // This verdict comes 21 s after the first: 20 s of block and four windows of a quarter second.
    EXPECT_EQ(r.c.down_blocked_until, r.now() + 40.0);
}

TEST(DynresCost, StrikesExpire) {
    struct Case {
        double wait_s;   // within budget between the two struck steps
        i32 level;
        const char* reason;
    };
    // The second verdict comes 1.0 s after the first strike in the first row and 3.5 s after it in
    // the second. By then the old strike has lapsed, so the new one counts as a first strike and
    // level 4 stays.
    const Case cases[] = {
        {0.0, 6, "two down steps did not lower the cost: undone, down steps blocked"},
        {2.5, 4, "down step removed less than predicted (one strike)"},
    };
    for (const Case& c : cases) {
        const DynresCostParams p = no_descent();
        CostRun r(1, 8, 6, &p);
        r.window(0.9);
        r.window(0.9);    // 6 -> 5, over budget
        r.window(0.84);
        // 0.9 x 25/36 predicts 0.63, so 0.84 is a strike, but being within budget it causes no
        // further step.
        r.window(0.84);   // fell less than predicted, within budget: one strike
        ASSERT_EQ(r.c.strike, 1) << c.wait_s;
        ASSERT_TRUE(reason_is(r.c, "down step removed less than predicted (one strike)"));
        r.until(r.now() + c.wait_s, 0.84);
        r.window(0.9);
        r.window(0.9);    // 5 -> 4
        ASSERT_EQ(r.c.level, 4) << c.wait_s;
        r.window(0.84);
        r.window(0.84);
        EXPECT_EQ(r.c.level, c.level) << c.wait_s;
        EXPECT_TRUE(reason_is(r.c, c.reason)) << c.wait_s << ": " << r.c.last_reason;
    }
}

TEST(DynresCost, DownStepThatClearedAFullQueueIsNoStrike) {
    struct Case {
        double bp_after;
        bool strike;
    };
    // The load stays at 0.5 where the area predicts 0.35, which would normally be a strike.
    // Back-pressure of 0 or 0.009 shows that the step did its job on the queue; at 0.02 the ring
    // still counts as busy.
    for (const Case c : {Case{0.0, false}, Case{0.009, false}, Case{0.02, true}}) {
        CostRun r;
        r.window(0.5, 0.06);   // queue full: 6 -> 5
        r.window(0.5, c.bp_after);
        r.window(0.5, c.bp_after);   // the cost did not fall
        EXPECT_EQ(r.c.strike, c.strike ? 1 : 0) << c.bp_after;
        EXPECT_TRUE(reason_is(r.c, c.strike ? "down step removed less than predicted (one strike)"
                                            : "queue full (render thread behind)"))
            << c.bp_after;
        EXPECT_EQ(r.c.level, 5) << c.bp_after;
        EXPECT_EQ(r.c.undos, 0u) << c.bp_after;
    }
}

TEST(DynresCost, GuestBoundWindowsTakeNoStep) {
    struct Case {
        const char* what;
        double load, bp, interval;
        bool guest_bound;
        i32 level;
    };
    // In the first row the renderer needs 0.9 of 1.2 periods, 75 percent of the interval; in the
    // third it needs 1.1, or 92 percent, so the delay is its own. The second and fourth rows stay
    // at 6 for another reason: one window over budget is not enough to step.
    const Case cases[] = {
        {"late frames, a quick renderer and an empty ring", 0.9, 0.0, 1.2, true, 6},
        {"frames on time", 0.9, 0.0, 1.02, false, 6},
        {"the renderer takes most of the interval", 1.1, 0.0, 1.2, false, 5},
        {"back-pressure", 0.9, 0.02, 1.2, false, 6},
    };
    for (const Case& c : cases) {
        CostRun r;
        r.window(c.load, c.bp, c.interval);
        EXPECT_EQ(r.c.guest_bound, c.guest_bound ? 1 : 0) << c.what;
        EXPECT_EQ(r.c.guest_bound_windows, c.guest_bound ? 1u : 0u) << c.what;
        EXPECT_EQ(r.c.level, c.level) << c.what;
        if (c.guest_bound) {
            EXPECT_EQ(r.c.over, 0) << c.what;
            EXPECT_TRUE(reason_is(r.c, "guest-bound (no step)")) << c.what;
            // The reason text changes but its time does not, because no step was taken.
            EXPECT_EQ(r.c.last_reason_at, 0.0) << c.what;
        }
    }
}

TEST(DynresCost, ThinWindowsDecideNothing) {
    CostRun r;
    for (int i = 0; i < 15; ++i) {
        ++r.frame;
        // The third field is 1 in just 7 of the 15 samples, where CostRun sends 1 each time. A
        // cost of three periods would otherwise bring a fast descent at once.
        const DynresCostSample s{k_period, k_period, i < 7 ? 1 : 0, 3.0 * k_period, 0.0, 0, 0.0};
        dynres_cost_update(&r.c, r.now(), &s);
    }
    EXPECT_EQ(r.c.windows, 1u);
    EXPECT_EQ(r.c.thin_windows, 1u);
    EXPECT_EQ(r.c.level, 6);
    EXPECT_EQ(r.c.over_count, 0);
}

TEST(DynresCost, GeneratedFramesCountInTheLoadButNotTheRealLoad) {
    CostRun r;
    for (int i = 0; i < 15; ++i) {
        ++r.frame;
        // The last field is a part of the 0.6 periods and not an addition to them, so the real
        // load is 0.6 - 0.2 = 0.4.
        const DynresCostSample s{k_period, k_period, 1, 0.6 * k_period, 0.0, 0, 0.2 * k_period};
        dynres_cost_update(&r.c, r.now(), &s);
    }
    EXPECT_NEAR(r.c.load, 0.6, 1e-9);
    EXPECT_NEAR(r.c.real_load, 0.4, 1e-9);
}

TEST(DynresCost, HeadroomStepsUp) {
    CostRun r(1, 8, 6);
    // Eleven windows make 2.75 s of headroom, one window short of the three seconds needed.
    for (int i = 0; i < 11; ++i) r.window(0.3);
    EXPECT_EQ(r.c.level, 6);
    r.window(0.3);   // three seconds of headroom
    EXPECT_EQ(r.c.level, 7);
    EXPECT_TRUE(reason_is(r.c, "headroom"));
    EXPECT_EQ(r.c.last_reason_at, r.now());
    EXPECT_EQ(r.c.entered_at[7], r.now());
    // The up step itself disarms the descent: only three seconds have passed of the six it would
    // have lasted.
    EXPECT_FALSE(r.c.descent_armed);
    EXPECT_FALSE(r.c.down_step);

    CostRun busy_ring(1, 8, 6);
    // Ten seconds at a low load. Back-pressure of 0.02 is too little for a down step but enough to
    // keep headroom from gathering.
    for (int i = 0; i < 40; ++i) busy_ring.window(0.3, 0.02);
    EXPECT_EQ(busy_ring.c.level, 6) << "back-pressure: no headroom";
    EXPECT_EQ(busy_ring.c.headroom_acc, 0.0);
}

TEST(DynresCost, CeilingNeverStepsUpAndFloorSaysOverBudget) {
    CostRun top(1, 8, 8);
    top.until(top.now() + 20.0, 0.1);
    EXPECT_EQ(top.c.level, 8);
    EXPECT_EQ(top.c.ups, 0u);
    EXPECT_EQ(top.c.headroom_acc, 0.0);

    CostRun bottom(6, 8, 6);
    bottom.window(1.2);
    EXPECT_EQ(bottom.c.level, 6);
    EXPECT_TRUE(reason_is(bottom.c, "over budget at the floor"));
    EXPECT_EQ(bottom.c.last_reason_at, 0.0);
    // No step was taken, so the count is not cleared as it is after a step down.
    EXPECT_EQ(bottom.c.over_count, 1);
}

TEST(DynresCost, HoldsAndGaps) {
    CostRun r;
    dynres_cost_reset_window(&r.c, r.now(), 1.0);
    EXPECT_EQ(r.c.held_windows, 0u) << "an empty window is not counted";
    const double until = r.c.hold_until;
    // The bound of 1000 frames ends the loop even if the controller never starts gathering again.
    for (int i = 0; r.c.samples == 0 && i < 1000; ++i) r.sample(2.0);
    EXPECT_GE(r.now(), until) << "the first sample gathered is the first after the hold";
    EXPECT_LT(r.now() - k_period, until);
    EXPECT_EQ(r.c.held_windows, 0u);
    ++r.frame;
    const DynresCostSample held{k_period, k_period, 1, k_period, 0.0, 1, 0.0};
    // A sample with its hold field set discards itself and the one sample gathered so far. It
    // starts no waiting time, so the next sample counts again.
    dynres_cost_update(&r.c, r.now(), &held);
    EXPECT_EQ(r.c.samples, 0);
    EXPECT_EQ(r.c.held_windows, 1u);

    // Waiting for the ring is not a gap; the rest of a long interval is.
    r.sample(0.5, 4.0 / 5.0, 5.0);
    // Of five periods, four were spent waiting for the ring, which leaves an interval of one.
    EXPECT_EQ(r.c.samples, 1);
    // Here nothing was spent waiting, so the full 4.01 periods count as a gap. It drops the sample
    // above and holds for a second.
    r.sample(0.5, 0.0, 4.01);
    EXPECT_TRUE(reason_is(r.c, "gap"));
    EXPECT_EQ(r.c.last_reason_at, 0.0);
    EXPECT_EQ(r.c.hold_until, r.now() + 1.0);
    EXPECT_EQ(r.c.held_windows, 2u);
}

TEST(DynresCost, ForcedLevelHoldsUntilReleased) {
    CostRun r(2, 8, 6);
    for (int i = 0; i < 5; ++i) r.sample(0.5);
    EXPECT_EQ(dynres_cost_force_level(&r.c, 3), 3);
    EXPECT_TRUE(reason_is(r.c, "forced"));
    EXPECT_EQ(r.c.held_windows, 1u);
    // Five seconds of heavy load and back-pressure would step down at once if the controller were
    // still deciding.
    for (int i = 0; i < 300; ++i) EXPECT_EQ(r.sample(3.0, 0.5), 3);
    EXPECT_EQ(r.c.windows, 0u);
    // Level 0 releases the force and keeps the forced level as the new starting point; the next
    // window may step from there.
    EXPECT_EQ(dynres_cost_force_level(&r.c, 0), 3);
    EXPECT_TRUE(reason_is(r.c, "force released"));
    r.window(1.2);
    EXPECT_EQ(r.c.level, 2);

    CostRun u;
    for (int i = 0; i < 5; ++i) u.sample(0.5);
    // Releasing a controller that was not forced still drops the five gathered samples and records
    // the reason.
    EXPECT_EQ(dynres_cost_force_level(&u.c, 0), 6);
    EXPECT_TRUE(reason_is(u.c, "force released"));
    EXPECT_EQ(u.c.samples, 0);
    EXPECT_EQ(u.c.held_windows, 1u);
}
