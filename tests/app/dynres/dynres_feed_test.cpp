// The per-frame dynamic-resolution feed: measurement, hold reasons,
// render-thread switches, the render-cost samples, frame-generation pauses
// and the trace rows.
#include "app/dynres/dynres_host.h"
#include "app/options/run_options.h"
#include "tests/app/dynres/dynres_fixture.h"

#include <gtest/gtest.h>

using namespace dynres_test;

TEST_F(DynresHost, BusyTimeLeavesOutWaitsPresentsAndSwaps) {
    // Tick fields are in microseconds, so 4000 is 4 ms, while dt_ms and busy_ms are in
    // milliseconds.
    struct Case {
        const char* what;
        double dt_ms;
        u64 pacer, first, second, present, presents, swap;   // tick deltas
        double busy_ms;
    };
    // Worked numbers for the first case: 20 ms less 4 pacer, 1 first wait, 2 of swap and two
    // thirds of the 3 ms of presents leaves 11. With one present nothing of the present time is
    // taken off, which gives 13. A swap is taken off when the frame is on time, or when it is late
    // and the second wait total moved: 30 - 1 - 5 = 24. With a 20 ms period, 21.5 ms still counts
    // as on time and 30 ms does not.
    const Case cases[] = {
        {"presents beyond the first and an on-time swap", 20, 4000, 1000, 0, 3000, 3, 2000, 11},
        {"a single present is work", 20, 4000, 1000, 0, 3000, 1, 2000, 13},
        {"two presents: half the present total", 20, 0, 0, 0, 3000, 2, 0, 18.5},
        {"a late frame's swap waited", 30, 0, 0, 0, 0, 0, 5000, 30},
        {"a late frame's swap counts when the second total moved", 30, 0, 0, 1000, 0, 0, 5000, 24},
        {"on time within the lateness factor", 21.5, 0, 0, 0, 0, 0, 5000, 16.5},
    };
    start_enabled();
    for (const Case& c : cases) {
        // The presenter's totals only grow and the feed works from their change since the last
        // frame. Adding to them, rather than setting them, lets all cases share one enabled
        // session without the earlier ones leaking in.
        host_dynres_add_pacer_wait(c.pacer);
        g.present.first_wait_ticks += c.first;
        g.present.second_wait_ticks += c.second;
        g.present.present_ticks += c.present;
        g.present.presents += c.presents;
        g.present.swap_ticks += c.swap;
        frame(c.dt_ms);
        ASSERT_FALSE(g.load_samples.empty());
        const DynresLoadSample& s = g.load_samples.back();
        EXPECT_NEAR(s.busy * 1000.0, c.busy_ms, 1e-6) << c.what;
        EXPECT_NEAR(s.interval * 1000.0, c.dt_ms, 1e-6) << c.what;
        EXPECT_DOUBLE_EQ(s.period, 0.02) << c.what;
    }
}

TEST_F(DynresHost, SwitchTimeLeftOutOnceAndSmoothed) {
    start_enabled();
    g.switch_ticks = 3000;
    g.load_script.push_back({3, "busy with late frames", 1.0, 3, 50.0});
    // The fake applies level 3 inside this feed and reports 3000 ticks for it, which reach the
    // smoother as 0.003 s.
    frame(20);   // the controller steps down; the switch takes 3 ms
    EXPECT_EQ(g.applied.back(), 3);
    ASSERT_EQ(g.smoothed.size(), 1u);
    EXPECT_DOUBLE_EQ(g.smoothed[0], 0.003);
    frame(20);
    // The frame after the switch contains those 3 ms, so 20 - 3 = 17 ms are left as work. The next
    // frame has the full 20 ms again, which shows that the switch time is consumed once.
    EXPECT_NEAR(g.load_samples.back().busy, 0.017, 1e-9);
    frame(20);
    EXPECT_NEAR(g.load_samples.back().busy, 0.020, 1e-9);
}

TEST_F(DynresHost, BootAndGameEntry) {
    // The boot point must be unreached before set-up, because the move from unreached to reached
    // is what starts the game-entry hold.
    g.boot = false;
    start_enabled();
    frame(20);
    EXPECT_STREQ(host_dynres_reason(), "boot");
    EXPECT_EQ(g.load_samples.back().hold, 1u);
    EXPECT_TRUE(g.load_resets.empty()) << "boot holds each frame without a hold time";

    g.boot = true;
    frame(20);
    EXPECT_STREQ(host_dynres_reason(), "game entry");
    EXPECT_EQ(g.load_samples.back().hold, 0u);
    ASSERT_EQ(g.load_resets.size(), 1u);
    EXPECT_DOUBLE_EQ(g.load_resets[0].now, now_s());
    // The load controller is held for 5 s from the frame that first sees the boot point. The
    // sample's own hold flag is already clear there, so the reset alone does the holding.
    EXPECT_DOUBLE_EQ(g.load_resets[0].hold, 5.0);

    frame(20);   // only once; the text stays while the hold lasts
    EXPECT_EQ(g.load_resets.size(), 1u);
    EXPECT_STREQ(host_dynres_reason(), "game entry");
    // The clock is now past the 5 s that began at the reset, so the reason text clears by itself.
    frame(5000);
    EXPECT_STREQ(host_dynres_reason(), "");
}

TEST_F(DynresHost, HoldReasonsInOrder) {
    // Two kinds of hold are checked apart: held is the flag in the sample for a state that lasts,
    // and hold is the length in seconds passed with a window reset. A resize or state load gives a
    // reset without setting the flag.
    struct Case {
        const char* what;
        bool depth24, disabled, mdec, fast, autocompile;
        i32 window_w;   // 640: unchanged
        double load_hold;
        const char* reason;
        double hold;    // 0: no reset
        bool held;
    };
    // Among lasting states, overlay compile wins over video, and video over fast-forward. A resize
    // or state load then replaces the text but leaves the flag as it was. When several hold times
    // meet, the longest counts: a 0.5 s state load within a 1 s resize resets with 1 s yet shows
    // the state load's text.
    const Case cases[] = {
        {"nothing", false, false, false, false, false, 640, 0, "", 0, false},
        {"24-bit display", true, false, false, false, false, 640, 0, "FMV or no display", 1, true},
        {"blanked display", false, true, false, false, false, 640, 0, "FMV or no display", 1, true},
        {"recent MDEC decode", false, false, true, false, false, 640, 0, "FMV or no display", 1, true},
        {"fast-forward", false, false, false, true, false, 640, 0, "fast-forward", 1, true},
        {"video over fast-forward", true, false, false, true, false, 640, 0, "FMV or no display", 1, true},
        {"overlay compile over video", true, false, false, false, true, 640, 0, "overlay compile", 1, true},
        {"window resize", false, false, false, false, false, 800, 0, "window resize", 1, false},
        {"window resize keeps the held flag", true, false, false, false, false, 800, 0, "window resize", 1, true},
        {"state load", false, false, false, false, false, 640, 2.0, "savestate load", 2, false},
        {"state load over a shorter hold", true, false, false, false, false, 640, 2.0, "savestate load", 2, true},
        {"state load within a resize", false, false, false, false, false, 800, 0.5, "savestate load", 1, false},
    };
    for (const Case& c : cases) {
        // The fakes read this state during set-up, so it has to be fresh before start_enabled;
        // otherwise the levels, window size and display flags of the previous case would carry
        // over.
        g = World{};
        start_enabled();
        frame(20);
        frame(6000);   // game entry is over
        // The frames above have recorded the game-entry reset and their own MDEC queries. Clearing
        // both lists leaves just what the next frame does.
        g.load_resets.clear();
        g.mdec_args.clear();
        g.display.depth24 = c.depth24;
        g.display.disabled = c.disabled;
        g.mdec = c.mdec;
        g.fast = c.fast;
        g.autocompile = c.autocompile;
        g.window_w = c.window_w;
        if (c.load_hold > 0) host_dynres_set_load_hold(c.load_hold);
        frame(20);
        EXPECT_STREQ(host_dynres_reason(), c.reason) << c.what;
        EXPECT_EQ(g.load_samples.back().hold, c.held ? 1u : 0u) << c.what;
        if (c.hold > 0) {
            ASSERT_EQ(g.load_resets.size(), 1u) << c.what;
            EXPECT_DOUBLE_EQ(g.load_resets[0].hold, c.hold) << c.what;
        } else {
            EXPECT_TRUE(g.load_resets.empty()) << c.what;
        }
        // The decoder is asked once, with an argument of 2, whenever neither display flag has
        // settled the question. With a flag set, the test leaves open whether the query is made.
        if (!c.depth24 && !c.disabled) EXPECT_EQ(g.mdec_args, std::vector<u32>{2}) << c.what;
        close();
    }
}

TEST_F(DynresHost, FirstWindowSizeIsNoResizeAndStateLoadHoldIsTakenOnce) {
    // A size of 0 by 0 stands for a window that does not exist yet. Going from it to a real size
    // must not count as a resize, or the first picture would cause a needless hold.
    g.window_w = 0;
    g.window_h = 0;
    start_enabled();
    frame(20);
    frame(6000);
    g.load_resets.clear();
    g.window_w = 1280;   // the window appears
    g.window_h = 960;
    frame(20);
    EXPECT_TRUE(g.load_resets.empty());
    EXPECT_STREQ(host_dynres_reason(), "");
    host_dynres_set_load_hold(2.0);
    frame(20);
    EXPECT_STREQ(host_dynres_reason(), "savestate load");
    frame(20);
    // Still one reset after a second frame: the pending hold time was used up by the frame before.
    EXPECT_EQ(g.load_resets.size(), 1u);
}

TEST_F(DynresHost, RenderCostHoldsAndRearming) {
    // rearm tells whether the frame must also call the controller's rearm, which the one-time
    // events do and video does not.
    struct Case {
        const char* what;
        bool first_boot;   // the boot point is reached in this frame
        bool depth24;
        i32 window_w;
        double load_hold;
        const char* reason;
        double hold;
        bool rearm;
    };
    // Game entry resets this controller with 0.5 s instead of the load controller's 5 s. A state
    // load of 2 s is cut to 0.5 s at game entry or in an unheld frame, but keeps its 2 s when
    // video holds the frame. A resize keeps at least 1 s, even beside a shorter state load.
    const Case cases[] = {
        {"game entry is held briefly", true, false, 640, 0, "game entry", 0.5, true},
        {"game entry with a state load", true, false, 640, 2.0, "savestate load", 0.5, true},
        {"state load, frame not held", false, false, 640, 2.0, "savestate load", 0.5, true},
        {"state load, frame held", false, true, 640, 2.0, "savestate load", 2.0, true},
        {"window resize", false, false, 800, 0, "window resize", 1.0, true},
        {"shorter state load within a resize", false, false, 800, 0.5, "savestate load", 1.0, true},
        {"video", false, true, 640, 0, "FMV or no display", 1.0, false},
    };
    for (const Case& c : cases) {
        g = World{};
        // Only the first_boot cases start before the boot point. The others pass it during the
        // warm-up frames and spend 6 s more so that game entry is over.
        g.boot = !c.first_boot;
        start_enabled();
        g.render_thread = true;
        frame(20);   // render thread started (or boot)
        if (!c.first_boot) frame(6000);
        // Starting the render thread brings a 1 s hold of its own. Two seconds take the clock past
        // it, so it cannot hide the reason or hold time under test.
        frame(2000);
        g.cost_resets.clear();
        g.cost_rearms = 0;
        g.boot = true;
        g.display.depth24 = c.depth24;
        g.window_w = c.window_w;
        if (c.load_hold > 0) host_dynres_set_load_hold(c.load_hold);
        frame(20);
        EXPECT_STREQ(host_dynres_reason(), c.reason) << c.what;
        ASSERT_EQ(g.cost_resets.size(), 1u) << c.what;
        EXPECT_DOUBLE_EQ(g.cost_resets[0].hold, c.hold) << c.what;
        EXPECT_EQ(g.cost_rearms, c.rearm ? 1 : 0) << c.what;
        close();
    }
}

TEST_F(DynresHost, RenderThreadSwitchReinitialisesTheOtherController) {
    start_enabled();
    g.load_script.push_back({3, nullptr, 0.9, 0, 50.0});
    frame(20);
    EXPECT_EQ(g.applied.back(), 3) << "the load controller's level";
    // With switch_ticks at 0 the fake renderer records the requested level without moving to it,
    // so the test moves it by hand. The next controller must start from this value.
    g.level = 3;

    // Counters from before the switch are a baseline, not this frame's work.
    g.cost = RenderCostStats{100, 900000000, 800000000, 700000000, 90, 0};
    g.ring.backpressure_ns = 5000000;
    g.ring.ring_full_ns = 1000000;
    g.render_thread = true;
    // The scripted level 2 differs from the start level 3, so the applied level shows which
    // controller decided.
    g.cost_script.push_back({2, nullptr, false, 0, 0, 0, 0, 0, 0});
    frame(20);
    EXPECT_EQ(g.cost_timing, std::vector<i32>{1});
    // The first initialisation came from set-up and the second from this switch. Its start of 3 is
    // the renderer's present level, not the ceiling of 4, so changing threads does not make the
    // resolution jump.
    ASSERT_EQ(g.cost_inits.size(), 2u);
    EXPECT_EQ(g.cost_inits[1].floor, 2);
    EXPECT_EQ(g.cost_inits[1].ceiling, 4);
    EXPECT_EQ(g.cost_inits[1].start, 3);
    EXPECT_EQ(g.cost_inits[1].window_s, 0.35) << "the saved parameter block";
    EXPECT_TRUE(g.cost_forces.empty());
    EXPECT_STREQ(host_dynres_reason(), "render thread started");
    ASSERT_EQ(g.cost_resets.size(), 1u);
    EXPECT_DOUBLE_EQ(g.cost_resets[0].hold, 1.0);
    ASSERT_EQ(g.cost_samples.size(), 1u);
    // The totals already stood at 100 frames and 900 ms. A zero sample proves they were taken as
    // the baseline; without it, the first sample would report all of that as one frame's cost.
    EXPECT_EQ(g.cost_samples[0].frames, 0);
    EXPECT_DOUBLE_EQ(g.cost_samples[0].cost, 0.0);
    EXPECT_DOUBLE_EQ(g.cost_samples[0].backpressure, 0.0);
    EXPECT_EQ(g.applied.back(), 2) << "the render-cost controller's level";
    EXPECT_EQ(g.load_samples.size(), 1u) << "the load controller is not fed";

    g.cost.frames += 1;
    g.cost.cost_ns += 12000000;
    g.ring.ring_full_ns += 3000000;
    frame(20);
    EXPECT_EQ(g.cost_samples.back().frames, 1);
    EXPECT_DOUBLE_EQ(g.cost_samples.back().cost, 0.012);
    // Only ring_full_ns grew, by 3 ms, and that alone appears as backpressure.
    EXPECT_DOUBLE_EQ(g.cost_samples.back().backpressure, 0.003);
    EXPECT_DOUBLE_EQ(g.cost_samples.back().period, 0.02);

    // Back on the emulation thread, with video playing: its reason wins.
    g.level = 2;
    g.render_thread = false;
    g.display.depth24 = 1;
    g.load_resets.clear();
    frame(20);
    EXPECT_EQ(g.cost_timing, (std::vector<i32>{1, 0}));
    ASSERT_EQ(g.load_inits.size(), 2u);
    // The load controller starts again from level 2, where the render-cost controller left the
    // renderer, rather than from the 3 it held when it last ran.
    EXPECT_EQ(g.load_inits[1].start, 2);
    EXPECT_EQ(g.load_inits[1].window_s, 0.7);
    EXPECT_STREQ(host_dynres_reason(), "FMV or no display");
    ASSERT_EQ(g.load_resets.size(), 1u);
    EXPECT_DOUBLE_EQ(g.load_resets[0].hold, 1.0);
    EXPECT_EQ(g.applied.back(), 2) << "the re-initialised load controller starts at the current level";

    g.display.depth24 = 0;
    g.render_thread = true;
    // The long frame carries the clock past the holds, so that the next switch is judged without
    // video or an older hold in the way.
    frame(6000);
    frame(20);
    g.render_thread = false;
    frame(20);
    EXPECT_STREQ(host_dynres_reason(), "render thread stopped");
}

TEST_F(DynresHost, GeneratedFrameTimeJoinsTheNextRenderedUnheldFrame) {
    start_enabled();
    g.render_thread = true;
    frame(20);
    frame(6000);
    // Fields are growth in one frame. Generated frames cost the last measured average, and wait
    // until a frame is rendered to be charged.
    struct Step {
        const char* what;
        u64 rendered, generated, timed, timed_ns;
        bool held;
        double gen_ms;
    };
    // Step one measures 4 ms over 2 timed frames, so 2 ms each and 4 ms in all. Step two renders
    // nothing, so its generated frame waits; step three adds another and charges 2 x 2 = 4 ms. The
    // held step drops its generated frame but keeps the new measure of 3 ms, which the last step
    // uses: 2 x 3 = 6 ms.
    const Step steps[] = {
        {"two timed generations, one real frame", 1, 2, 2, 4000000, false, 4.0},
        {"one more generation, nothing rendered", 0, 1, 0, 0, false, 0.0},
        {"another generation, then a real frame", 1, 1, 0, 0, false, 4.0},
        {"a held frame drops what gathered", 1, 1, 1, 3000000, true, 0.0},
        {"nothing gathered since", 1, 0, 0, 0, false, 0.0},
        {"the last measured cost per frame", 1, 2, 0, 0, false, 6.0},
    };
    for (const Step& s : steps) {
        g.cost.frames += s.rendered;
        g.cost.cost_ns += s.rendered * 10000000;
        g.generated += s.generated;
        g.timed += s.timed;
        g.timed_ns += s.timed_ns;
        g.display.depth24 = s.held;
        frame(20);
        const DynresCostSample& sample = g.cost_samples.back();
        EXPECT_NEAR(sample.gen * 1000.0, s.gen_ms, 1e-9) << s.what;
        // The generation time is also part of the total cost: 10 ms rendered plus 4 ms generated
        // gives 14 ms in the first step.
        EXPECT_NEAR(sample.cost * 1000.0, (double)s.rendered * 10.0 + s.gen_ms, 1e-9) << s.what;
        EXPECT_EQ(sample.hold, s.held ? 1u : 0u) << s.what;
    }
}

TEST_F(DynresHost, FrameGenerationPauses) {
    // Each pause is a pair of kind and seconds, as handed to the presenter's fake.
    struct Case {
        const char* what;
        i32 level;
        i32 over_count;
        double real_load;
        std::vector<std::pair<i32, double>> pauses;
    };
    // A step down gives kind 0 for 0.25 s and suppresses the over-budget pause, even at a real
    // load of 1.2. Without a step, kind 1 for 0.1 s needs both an over-budget window and a real
    // load above a limit lying between 0.84 and 0.86. A load of 0.95 with no such window pauses
    // nothing.
    const Case cases[] = {
        {"stepped down", 3, 0, 0.0, {{0, 0.25}}},
        {"stepped down while over budget", 2, 2, 1.2, {{0, 0.25}}},
        {"over budget without the generated frames", 4, 1, 0.86, {{1, 0.1}}},
        {"over only with the generated frames", 4, 1, 0.84, {}},
        {"no over-budget window", 4, 0, 0.95, {}},
    };
    for (const Case& c : cases) {
        g = World{};
        start_enabled();
        g.render_thread = true;
        frame(20);
        frame(2000);
        g.pauses.clear();
        g.cost_script.push_back({c.level, nullptr, false, 0, 0, 0, 0, c.over_count, c.real_load});
        frame(20);
        EXPECT_EQ(g.pauses, c.pauses) << c.what;
        close();
    }
}

TEST_F(DynresHost, TraceRows) {
    const fs::path trace = dir_ / "rows.csv";
    host_run_options().dynamic_resolution_trace = trace.string();
    start_enabled();                        // set-up at t = 1.000 s, first feed at 1.020
    // These 2500 ticks become the 2.50 ms in the switch row, which is written one frame later
    // because only then is the interval containing the switch known.
    g.switch_ticks = 2500;
    g.load_script.push_back({3, "busy with late frames", 0.9512, 3, 48.5});
    frame(20);                              // 1.040: a window with a decision, switch to 3
    frame(20);                              // 1.060: the switch is logged
    // A null reason leaves the earlier text in the controller. The row must still end in an empty
    // cell, so old text may not be repeated as a new decision.
    g.load_script.push_back({3, nullptr, 0.7, 0, 59.94});
    frame(20);                              // 1.080: a window without a new decision
    frame(20);                              // no window: no row

    g.render_thread = true;
    g.switch_ticks = 0;
    frame(20);                              // 1.120: render thread started
    g.cost.frames += 2;
    g.cost.cpu_ns += 6000000;
    g.cost.gpu_ns += 8000000;
    g.cost.gpu_frames += 2;
    // Two frames share 6 ms of CPU and 8 ms of GPU time since the baseline, hence the averages
    // 3.00 and 4.00 in the row.
    g.cost_script.push_back({3, "headroom", true, 0.61, 0.02, 59.94, 0, 0, 0.6});
    frame(20);                              // 1.140: first render-cost window
    g.cost.frames += 1;
    g.cost.cpu_ns += 5000000;
    // Averages start anew after each logged window: 5 ms over one frame gives 5.00. No GPU frame
    // was added, so that column must print 0.00 instead of dividing by zero.
    g.cost_script.push_back({3, nullptr, true, 0.5, 0.0, 60.0, 1, 0, 0.5});
    frame(20);                              // 1.160: second window
    g.render_thread = false;
    frame(20);                              // re-initialised load controller: no window, no row
    // The trace has to be closed before it is read, or buffered rows could be absent.
    close();
    EXPECT_EQ(read_file(trace),
              "t_s,level,load,late,vblank_hz,decision\n"
              "0.040,3,0.951,3,48.50,busy with late frames\n"
              "0.060,3,,,,step 4->3 2.50 ms interval 20.00 ms\n"
              "0.080,3,0.700,0,59.94,\n"
              "# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision\n"
              "0.140,3,0.610,0.020,59.94,3.00,4.00,0,headroom\n"
              "0.160,3,0.500,0.000,60.00,5.00,0.00,1,\n");
}

TEST_F(DynresHost, LeastFormsStayOff) {
    // Without the real renderer nothing starts: set-up stops before the
    // controllers and the feed never runs.
    dynres_set_services(nullptr);
    host_run_options().dynamic_resolution_request = 1;
    testing::internal::CaptureStdout();
    host_setup_dynamic_resolution();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(host_dynres_enabled());
    // Feeding after a set-up that did not enable anything must do nothing, so the caller need not
    // check first.
    host_dynres_feed();
    EXPECT_STREQ(host_dynres_reason(), "");
}
