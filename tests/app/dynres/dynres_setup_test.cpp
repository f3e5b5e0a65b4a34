// Dynamic-resolution set-up: floor and ceiling, the status lines, the
// forced level and the trace file.
#include "app/dynres/dynres_host.h"
#include "app/options/frontend_mode.h"
#include "app/options/render_options.h"
#include "app/options/run_options.h"
#include "app/startup/startup_env.h"
#include "tests/app/dynres/dynres_fixture.h"

#include <gtest/gtest.h>

using namespace dynres_test;

// Each row sets one combination of options and checks the status line, both controllers' start
// parameters and the enabled flag together. The floor is the target line count divided by the
// native lines, rounded up: 1080 / 240 = 4.5 gives 5, and 1080 / 480 = 2.25 gives 3. It is then
// held between 1 and the ceiling, so that 5 becomes 4 under a 4x ceiling, and 200 / 240 gives 1.
TEST_F(DynresHost, FloorFromTheLineSpecifications) {
    struct Case {
        const char* what;
        // env_min decides where the target comes from: 0 leaves it to settings_min, a positive
        // count replaces settings_min, and -1 takes the internal specification, or the display
        // height when there is none. A reference_lines of 0 counts as 240, so 720 lines still give
        // 3x.
        i32 ceiling, reference_lines, env_min, settings_min, env_internal, settings_internal, display_height;
        const char* line;
        i32 floor;
    };
    const Case cases[] = {
        {"1080-line floor above the ceiling", 4, 240, 1080, 720, 0, 0, 1080,
         "corvane: dynamic resolution inert (floor = ceiling): 4x..4x (960..960 lines)\n", 4},
        {"display floor on a 1440-line display", 8, 240, -1, 720, 0, 0, 1440,
         "corvane: dynamic resolution on: 6x..8x (1440..1920 lines)\n", 6},
        {"display floor takes the internal specification", 8, 240, -1, 720, 0, 720, 1440,
         "corvane: dynamic resolution on: 3x..8x (720..1920 lines)\n", 3},
        {"display floor with a native internal specification", 8, 240, -1, 720, 1, 0, 1440,
         "corvane: dynamic resolution on: 1x..8x (240..1920 lines)\n", 1},
        {"display floor with no internal specification", 8, 240, -1, 720, 0, 0, 1080,
         "corvane: dynamic resolution on: 5x..8x (1200..1920 lines)\n", 5},
        {"no display mode", 8, 240, -1, 720, 0, 0, 0, "corvane: dynamic resolution on: 1x..8x (240..1920 lines)\n",
         1},
        {"settings floor", 4, 240, 0, 720, 0, 0, 1080, "corvane: dynamic resolution on: 3x..4x (720..960 lines)\n", 3},
        {"environment floor over the settings", 4, 240, 480, 1080, 0, 0, 1080,
         "corvane: dynamic resolution on: 2x..4x (480..960 lines)\n", 2},
        {"target at the native lines", 4, 240, 240, 720, 0, 0, 1080,
         "corvane: dynamic resolution on: 1x..4x (240..960 lines)\n", 1},
        {"target below the native lines", 4, 240, 200, 720, 0, 0, 1080,
         "corvane: dynamic resolution on: 1x..4x (240..960 lines)\n", 1},
        {"native floor", 4, 240, 1, 720, 0, 0, 1080, "corvane: dynamic resolution on: 1x..4x (240..960 lines)\n", 1},
        {"native lines not set", 4, 0, 720, 720, 0, 0, 1080,
         "corvane: dynamic resolution on: 3x..4x (720..960 lines)\n", 3},
        {"taller native picture", 4, 480, 1080, 720, 0, 0, 1080,
         "corvane: dynamic resolution on: 3x..4x (1440..1920 lines)\n", 3},
    };
    for (const Case& c : cases) {
        // A fresh world empties the recorded calls; without it the size checks below would also
        // count the rows before.
        g = World{};
        g.ceiling = c.ceiling;
        g.display_height = c.display_height;
        RunOptions o;
        o.reference_lines = c.reference_lines;
        o.env_dynamic_resolution_min = c.env_min;
        o.dynamic_resolution_min = c.settings_min;
        o.env_internal_resolution = c.env_internal;
        o.internal_resolution = c.settings_internal;
        host_run_options() = o;
        EXPECT_EQ(setup(), c.line) << c.what;
        // Fatal checks, because the lines after them index element 0.
        ASSERT_EQ(g.load_inits.size(), 1u) << c.what;
        ASSERT_EQ(g.cost_inits.size(), 1u) << c.what;
        EXPECT_EQ(g.load_inits[0].floor, c.floor) << c.what;
        EXPECT_EQ(g.load_inits[0].ceiling, c.ceiling) << c.what;
        EXPECT_EQ(g.load_inits[0].start, c.ceiling) << c.what;
        EXPECT_EQ(g.load_inits[0].window_s, 0.7) << c.what << ": the default parameter block";
        EXPECT_EQ(g.cost_inits[0].floor, c.floor) << c.what;
        EXPECT_EQ(g.cost_inits[0].start, c.ceiling) << c.what;
        EXPECT_EQ(g.cost_inits[0].window_s, 0.35) << c.what;
        // Equal floor and ceiling leave no level to choose, so the first row (4x..4x) ends up
        // disabled although both controllers were initialised.
        EXPECT_EQ(host_dynres_enabled(), c.floor < c.ceiling) << c.what;
        EXPECT_TRUE(g.requested.empty()) << c.what;
    }
}

TEST_F(DynresHost, OffLineOnlyWhenAskedForAtAFixedScale) {
    struct Case {
        const char* what;
        bool gl;
        // A request of 1 asks for the feature, 0 overrides a setting that is on, and -1 leaves the
        // choice to the setting. A reported ceiling of 0 is treated like 1x.
        i32 ceiling, request;
        bool settings;
        bool off_line;
    };
    const Case cases[] = {
        {"asked for by the environment at 1x", true, 1, 1, false, true},
        {"asked for by the settings, renderer reports 0", true, 0, -1, true, true},
        {"the environment turns the settings off", true, 1, 0, true, false},
        {"not asked for", true, 1, -1, false, false},
        {"no OpenGL pipeline", false, 4, 1, true, false},
    };
    for (const Case& c : cases) {
        g = World{};
        g.gl = c.gl;
        g.ceiling = c.ceiling;
        RunOptions o;
        o.dynamic_resolution_request = c.request;
        o.dynamic_resolution = c.settings;
        host_run_options() = o;
        EXPECT_EQ(setup(), c.off_line ? "corvane: dynamic resolution off: the internal scale is fixed here (1x, the "
                                        "high-resolution window, or dual raster)\n"
                                      : "")
            << c.what;
        EXPECT_FALSE(host_dynres_enabled()) << c.what;
        // Here set-up ends before the controllers are initialised, unlike the inert case, which
        // initialises both and then feeds neither.
        EXPECT_TRUE(g.load_inits.empty()) << c.what;
        frame(20);
        // One frame would prove nothing, since a running feed uses its first frame only to start
        // the measurement.
        frame(20);
        EXPECT_TRUE(g.applied.empty()) << c.what << ": the feed stays off";
    }
}

TEST_F(DynresHost, InertSetUpFeedsNothing) {
    // 1080 lines need 5x at 240 lines each; the 4x ceiling caps that, so floor and ceiling meet.
    host_run_options().env_dynamic_resolution_min = 1080;
    EXPECT_EQ(setup(), "corvane: dynamic resolution inert (floor = ceiling): 4x..4x (960..960 lines)\n");
    for (int i = 0; i < 3; ++i) frame(20);
    EXPECT_TRUE(g.applied.empty());
    // An empty applied list could also mean a controller that kept its level; no samples shows
    // that it was not consulted.
    EXPECT_TRUE(g.load_samples.empty());
}

TEST_F(DynresHost, ForcedLevelEnablesAndIsRequestedAtOnce) {
    host_run_options().env_dynamic_resolution_min = 1080;   // floor = ceiling = 4
    host_run_options().dynamic_resolution_force = 3;
    // The range is the same as in the inert case, but a forced level turns the feed on. The 3 lies
    // below the 4x floor and is used as it stands, not raised to the floor.
    EXPECT_EQ(setup(), "corvane: dynamic resolution on: 4x..4x (960..960 lines)\n");
    EXPECT_TRUE(host_dynres_enabled());
    EXPECT_EQ(g.load_forces, std::vector<i32>{3});
    // Both controllers are forced at set-up, because the render-thread state decides later which
    // of them is fed.
    EXPECT_EQ(g.cost_forces, std::vector<i32>{3});
    EXPECT_EQ(g.requested, std::vector<i32>{3});

    // The controllers stay at the forced level, and a render-thread switch
    // forces it again on the controller that takes over.
    frame(20);
    frame(20);
    EXPECT_EQ(g.applied, std::vector<int>{3});
    // The fake's level is moved by hand to the forced one, so the controller that takes over must
    // start from the current level 3 and not from the ceiling 4.
    g.level = 3;
    g.render_thread = true;
    frame(20);
    EXPECT_EQ(g.cost_inits.back().start, 3);
    EXPECT_EQ(g.cost_forces, (std::vector<i32>{3, 3}));
    g.render_thread = false;
    frame(20);
    EXPECT_EQ(g.load_forces, (std::vector<i32>{3, 3}));
    // The first two frames gave one entry, the first being spent on starting the measurement; each
    // switch frame then adds its own at once.
    EXPECT_EQ(g.applied, (std::vector<int>{3, 3, 3}));
}

// The forced level's switch at set-up is traced like a decided one, in the
// frame after it (the first fed frame only starts the measurement).
TEST_F(DynresHost, ForcedSwitchAtSetUpIsTraced) {
    const fs::path trace = dir_ / "forced.csv";
    host_run_options().dynamic_resolution_force = 3;
    host_run_options().dynamic_resolution_trace = trace.string();
    setup();
    EXPECT_EQ(g.requested, std::vector<i32>{3});
    frame(20);
    frame(20);
    // The trace is closed before it is read, so the check does not depend on buffered rows.
    close();
    const std::string text = read_file(trace);
    // After the time column come level 3, empty load, late and vblank_hz fields, and the decision.
    // The time is left out of the match because it varies.
    EXPECT_NE(text.find(",3,,,,step 4->3 "), std::string::npos) << text;
}

TEST_F(DynresHost, EnvironmentReadAtStartUp) {
    StartupEnv env;
    env.values["PSX_DYNRES_FORCE"] = "3";
    env.values["PSX_DYNRES_TRACE"] = "trace.csv";
    // Start-up output is captured only to keep it out of the test log; the text is dropped.
    testing::internal::CaptureStdout();
    host_apply_rendering_options(&host_run_options(), env, false, FrontendMode{true, false, false});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(host_run_options().dynamic_resolution_force, 3);
    EXPECT_EQ(host_run_options().dynamic_resolution_trace, "trace.csv");
}

TEST_F(DynresHost, TraceHeaderAndUnopenablePath) {
    const fs::path trace = dir_ / "dynres.csv";
    host_run_options().env_dynamic_resolution_min = 480;
    host_run_options().dynamic_resolution_trace = trace.string();
    setup();
    // Closing without feeding a frame leaves the header as the file's whole content.
    close();
    EXPECT_EQ(read_file(trace), "t_s,level,load,late,vblank_hz,decision\n");

    // The parent folder does not exist, so the trace file cannot be created.
    const fs::path missing = dir_ / "no such folder" / "dynres.csv";
    host_run_options().dynamic_resolution_trace = missing.string();
    testing::internal::CaptureStderr();
    const std::string out = setup();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(out, "corvane: dynamic resolution on: 2x..4x (480..960 lines)\n");
    EXPECT_TRUE(host_dynres_enabled());
    // The scripted decision to go to level 3 is used up by the second frame, the first one that
    // has a measurement.
    g.load_script.push_back({3, "headroom", 0.5, 0, 50.0});
    frame(20);
    frame(20);
    EXPECT_EQ(g.applied, std::vector<int>{3}) << "the feed runs without a trace";
    EXPECT_FALSE(fs::exists(missing));
}
