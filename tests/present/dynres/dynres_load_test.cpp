// The load controller on scripted 60 Hz runs: busy windows and their down
// targets, spacing, the verdict on a useless down step with its undo and
// doubling down-step blocks, relapse blocks per level, headroom and the up
// step, the ceiling and the floor, holds, gaps and forcing.
#include "present/dynres/dynres_control.h"
#include "tests/present/dynres/dynres_run.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace dynres_run;

namespace {
bool reason_is(const DynresLoadController& c, const char* text) {
    return c.last_reason && std::strcmp(c.last_reason, text) == 0;
}

// Samples with idle time until the armed up step is taken.
void climb(LoadRun& r, i32 to) {
    for (int i = 0; r.c.level < to && i < 100000; ++i) r.sample(0.3);
}
}  // namespace

TEST(DynresLoad, WindowClosesAfterThirtySamplesAtSixtyHertz) {
    LoadRun r;
    for (int i = 0; i < 29; ++i) r.sample(0.5);
    EXPECT_EQ(r.c.windows, 0u);
    EXPECT_EQ(r.c.frames, 29);
    r.sample(0.5);
    EXPECT_EQ(r.c.windows, 1u);
    EXPECT_EQ(r.c.frames, 0);
    EXPECT_DOUBLE_EQ(r.c.load, 0.5);
    EXPECT_NEAR(r.c.vblank_hz, 60.0, 1e-9);
}

TEST(DynresLoad, BusyWindowsStepDownToTheAreaModelsTarget) {
    struct Case {
        const char* what;
        i32 floor, start;
        double prev;   // load of a window before (below 0: none)
        int prev_late;
        double load;
        int late;
        i32 level;
        const char* reason;   // null: no decision
    };
    const Case cases[] = {
        {"loaded with late frames", 1, 4, -1, 0, 0.95, 2, 3, "busy with late frames"},
        {"two loaded windows", 1, 4, 0.95, 1, 0.95, 1, 3, "busy for two windows"},
        {"two windows, the second with late frames", 1, 4, 0.95, 1, 0.95, 2, 3, "busy with late frames"},
        {"one late frame in one loaded window", 1, 4, -1, 0, 0.95, 1, 4, nullptr},
        {"a previous window at 0.92 is not above it", 1, 4, 0.92, 0, 0.95, 1, 4, nullptr},
        {"late frames below the busy load", 1, 4, -1, 0, 0.89, 5, 4, nullptr},
        {"the highest level at or below 0.8", 1, 8, -1, 0, 1.0, 2, 6, "busy with late frames"},
        {"the floor when no level is predicted low enough", 2, 8, -1, 0, 3.0, 2, 2, "busy with late frames"},
    };
    for (const Case& c : cases) {
        LoadRun r(c.floor, 8, c.start);
        if (c.prev >= 0) r.window(c.prev, c.prev_late);
        r.window(c.load, c.late);
        EXPECT_EQ(r.c.level, c.level) << c.what;
        if (c.reason) {
            EXPECT_TRUE(reason_is(r.c, c.reason)) << c.what << ": " << r.c.last_reason;
            EXPECT_EQ(r.c.last_reason_at, r.now()) << c.what;
            EXPECT_EQ(r.c.downs, 1u) << c.what;
            EXPECT_TRUE(r.c.verifying && r.c.down_step) << c.what;
            EXPECT_EQ(r.c.from, c.start) << c.what;
            EXPECT_EQ(r.c.to, c.level) << c.what;
        } else {
            EXPECT_TRUE(reason_is(r.c, "start")) << c.what;
            EXPECT_EQ(r.c.downs, 0u) << c.what;
        }
    }
    // Level 3 from 4 at share 0.6: 0.95 x (9/16 x 0.6 + 0.4).
    LoadRun r;
    r.window(0.95, 2);
    EXPECT_NEAR(r.c.predicted, 0.700625, 1e-12);
    EXPECT_DOUBLE_EQ(r.c.load_before, 0.95);
}

TEST(DynresLoad, DownStepsAreSpacedUnlessManyFramesAreLate) {
    struct Case {
        int late;
        i32 level;
    };
    for (const Case c : {Case{2, 3}, Case{5, 3}, Case{6, 2}}) {
        LoadRun r;
        r.window(0.95, 2);   // 4 -> 3
        r.window(0.95, 2);   // the step's first window: no decision
        EXPECT_EQ(r.c.level, 3);
        r.window(0.6);       // the verdict: the step paid
        EXPECT_FALSE(r.c.verifying);
        r.window(0.95, c.late);   // 1.5 s after the step
        EXPECT_EQ(r.c.level, c.level) << c.late << " late frames";
    }
}

TEST(DynresLoad, UselessDownStepIsUndoneAndDownStepsBlockedLongerOnRepeats) {
    LoadRun r(1, 4, 4);
    // Repeats within 300 s double the block; after a 480 s block the next
    // verdict comes more than 300 s later and starts again at 30 s.
    const double blocks[] = {30, 60, 120, 240, 480, 30};
    u64 downs = 0;
    for (int i = 0; i < 6; ++i) {
        const double blocked = r.c.down_blocked_until;
        r.until(blocked - 0.5, 0.95);   // busy, but blocked
        EXPECT_EQ(r.c.downs, downs) << i;
        r.window(0.95, 2);
        ASSERT_EQ(r.c.level, 3) << i;
        EXPECT_GE(r.now(), blocked) << i;
        ++downs;
        r.window(0.95);   // the step's first window
        r.window(0.94);   // the verdict: hardly lower
        const double verdict = r.now();
        EXPECT_TRUE(reason_is(r.c, "down step did not lower the load (not resolution-bound)")) << i;
        EXPECT_EQ(r.c.last_reason_at, verdict) << i;
        EXPECT_EQ(r.c.down_blocked_until - verdict, blocks[i]) << i;
        EXPECT_EQ(r.c.undo_level, 4) << i;
        r.window(0.3);   // the undo is pending: no decision, no headroom
        EXPECT_EQ(r.c.level, 3) << i;
        EXPECT_EQ(r.c.headroom_acc, 0.0) << i;
        r.window(0.95);      // the first window a second after the verdict
        EXPECT_EQ(r.now(), verdict + 1.0) << i;
        EXPECT_EQ(r.c.level, 4) << i;
        EXPECT_TRUE(reason_is(r.c, "undo")) << i;
        EXPECT_EQ(r.c.last_reason_at, r.now()) << i;
        EXPECT_EQ(r.c.undos, (u64)i + 1) << i;
        EXPECT_EQ(r.c.undo_level, 0) << i;
    }
}

TEST(DynresLoad, ForcingCancelsAPendingUndo) {
    LoadRun r(1, 4, 4);
    r.window(0.95, 2);
    r.window(0.95);
    r.window(0.95);
    ASSERT_EQ(r.c.undo_level, 4);
    dynres_load_force_level(&r.c, 3);
    dynres_load_force_level(&r.c, 0);
    r.until(r.now() + 2.0, 0.6);
    EXPECT_EQ(r.c.level, 3);
    EXPECT_EQ(r.c.undos, 0u);
}

TEST(DynresLoad, RelapsesBlockTheLevelLongerUntilSixtySecondsThereRestore) {
    LoadRun r(1, 4, 3);
    const double blocks[] = {10, 20, 40, 80, 160, 160};
    for (int i = 0; i < 6; ++i) {
        const double blocked = r.c.up_blocked_until[4];
        climb(r, 4);
        ASSERT_EQ(r.c.level, 4) << i;
        EXPECT_GE(r.now(), blocked) << i;
        EXPECT_EQ(r.c.entered_at[4], r.now()) << i;
        r.window(0.95, 2);   // the up step's first window
        r.window(0.95, 2);   // a second after stepping up: a relapse
        ASSERT_EQ(r.c.level, 3) << i;
        EXPECT_EQ(r.c.up_blocked_until[4] - r.now(), blocks[i]) << i;
        EXPECT_EQ(r.c.relapses, (u64)i + 1) << i;
        EXPECT_EQ(r.c.entered_at[4], -1e9) << i;
    }
    // A minute at the level forgives; stepping down after it is no relapse.
    climb(r, 4);
    r.until(r.now() + 60.0, 0.5);
    EXPECT_EQ(r.c.up_block_len[4], 10.0);
    r.window(0.95, 2);
    ASSERT_EQ(r.c.level, 3);
    EXPECT_EQ(r.c.relapses, 6u);
    climb(r, 4);
    r.window(0.95, 2);
    r.window(0.95, 2);
    ASSERT_EQ(r.c.level, 3);
    EXPECT_EQ(r.c.up_blocked_until[4] - r.now(), 10.0);
}

TEST(DynresLoad, HeadroomArmsAnUpStepTakenOnAFrameWithIdleTime) {
    LoadRun r(1, 8, 4);
    for (int i = 0; i < 5; ++i) r.window(0.3);
    EXPECT_NEAR(r.c.headroom_acc, 2.5, 1e-9);
    EXPECT_FALSE(r.c.up_armed);
    r.window(0.3);
    EXPECT_TRUE(r.c.up_armed);
    // Less idle time than a switch is expected to cost: the frame is counted.
    r.sample(1.0 - 0.003 / k_period);
    EXPECT_EQ(r.c.level, 4);
    EXPECT_EQ(r.c.frames, 1);
    EXPECT_EQ(r.sample(0.5), 5);
    EXPECT_EQ(r.c.frames, 1) << "the stepping frame is not added";
    EXPECT_TRUE(reason_is(r.c, "headroom"));
    EXPECT_EQ(r.c.last_reason_at, r.now());
    EXPECT_EQ(r.c.ups, 1u);
    EXPECT_EQ(r.c.from, 4);
    EXPECT_EQ(r.c.to, 5);
    EXPECT_DOUBLE_EQ(r.c.load_before, 0.3);
    EXPECT_FALSE(r.c.down_step);

    // After a down step the next up step waits five seconds.
    LoadRun d(1, 8, 4);
    d.window(0.95, 2);
    const double down = d.now();
    d.window(0.3);
    while (!d.c.up_armed && d.now() < down + 20) d.window(0.3);
    EXPECT_EQ(d.now(), down + 5.0);
    EXPECT_GE(d.c.headroom_acc, 3.5);
}

TEST(DynresLoad, LateFramesOrAHighPredictionGatherNoHeadroom) {
    LoadRun r(1, 8, 4);
    r.window(0.3);
    r.window(0.3, 1);
    EXPECT_EQ(r.c.headroom_acc, 0.0);
    r.window(0.3);
    r.window(0.6);   // 0.6 x (25/16 x 0.6 + 0.4) is above 0.75
    EXPECT_EQ(r.c.headroom_acc, 0.0);
}

TEST(DynresLoad, CeilingNeverArmsAndFloorStaysSilent) {
    LoadRun top(1, 4, 4);
    top.until(top.now() + 20.0, 0.1);
    EXPECT_FALSE(top.c.up_armed);
    EXPECT_EQ(top.c.headroom_acc, 0.0);
    EXPECT_EQ(top.c.ups, 0u);

    LoadRun bottom(2, 4, 2);
    for (int i = 0; i < 10; ++i) bottom.window(0.99, 6);
    EXPECT_EQ(bottom.c.level, 2);
    EXPECT_EQ(bottom.c.downs, 0u);
    EXPECT_TRUE(reason_is(bottom.c, "start"));
    EXPECT_EQ(bottom.c.last_reason_at, 0.0);
}

TEST(DynresLoad, HoldsGapsAndHeldFrames) {
    LoadRun r;
    for (int i = 0; i < 10; ++i) r.sample(0.95);
    const double t = r.now();
    dynres_load_reset_window(&r.c, t, 5.0);
    dynres_load_reset_window(&r.c, t + 1.0, 1.0);   // never shortened
    EXPECT_EQ(r.c.hold_until, t + 5.0);
    EXPECT_EQ(r.c.held_windows, 1u);
    for (int i = 0; r.c.frames == 0 && i < 1000; ++i) r.sample(0.95, true);
    EXPECT_GE(r.now(), t + 5.0) << "the first sample gathered is the first after the hold";
    EXPECT_LT(r.now() - k_period, t + 5.0);
    EXPECT_EQ(r.c.held_windows, 1u) << "an empty window is not counted again";

    r.sample(0.5, false, 1);   // a held frame drops what has gathered
    EXPECT_EQ(r.c.frames, 0);
    EXPECT_EQ(r.c.held_windows, 2u);

    r.sample(0.5);
    const double before = r.c.last_reason_at;
    ++r.frame;
    const DynresLoadSample gap{k_period, 4.01 * k_period, 0.0, 0};
    EXPECT_EQ(dynres_load_update(&r.c, r.now(), &gap), 4);
    EXPECT_TRUE(reason_is(r.c, "gap"));
    EXPECT_EQ(r.c.last_reason_at, before);
    EXPECT_EQ(r.c.hold_until, r.now() + 1.0);
    EXPECT_EQ(r.c.held_windows, 3u);

    // A null sample or a period of 0 leaves everything as it was.
    r.until(r.now() + 2.0, 0.5);
    r.sample(0.5);
    const u64 windows = r.c.windows;
    const DynresLoadSample zero{0.0, k_period, k_period, 0};
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(dynres_load_update(&r.c, r.now() + 10, &zero), 4);
        EXPECT_EQ(dynres_load_update(&r.c, r.now() + 10, nullptr), 4);
    }
    EXPECT_EQ(r.c.frames, 1);
    EXPECT_EQ(r.c.windows, windows);
    EXPECT_EQ(r.c.held_windows, 3u);
}

TEST(DynresLoad, ForcedLevelHoldsUntilReleased) {
    LoadRun r(2, 8, 6);
    for (int i = 0; i < 10; ++i) r.sample(0.5);
    EXPECT_EQ(dynres_load_force_level(&r.c, 9), 8) << "clamped to the ceiling";
    EXPECT_EQ(dynres_load_force_level(&r.c, 3), 3);
    EXPECT_TRUE(reason_is(r.c, "forced"));
    EXPECT_EQ(r.c.held_windows, 1u);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(r.sample(2.0, true), 3);
    EXPECT_EQ(r.c.windows, 0u) << "a forced controller does not look at samples";
    EXPECT_EQ(dynres_load_force_level(&r.c, 0), 3);
    EXPECT_TRUE(reason_is(r.c, "force released"));
    EXPECT_EQ(r.c.last_reason_at, 0.0);
    r.window(0.95, 2);
    EXPECT_EQ(r.c.level, 2);

    // Releasing an unforced controller still records it and drops the window.
    LoadRun u;
    for (int i = 0; i < 10; ++i) u.sample(0.5);
    EXPECT_EQ(dynres_load_force_level(&u.c, 0), 4);
    EXPECT_TRUE(reason_is(u.c, "force released"));
    EXPECT_EQ(u.c.frames, 0);
    EXPECT_EQ(u.c.held_windows, 1u);
}
