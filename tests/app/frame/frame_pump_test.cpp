// The frame pump on SDL's dummy video driver with a fake clock: which frames
// fast-forward and load acceleration wait for and show, the audio hand-off
// around accelerated frames, rumble, the blank and 24-bit holds, and the
// slow-present rule.
#include "tests/app/frame/pump_fixture.h"

#include "app/host/host_controls.h"
#include "gpu/commands/gpu_regs.h"
#include "input/host/input_player.h"
#include "platform/switches.h"

#include <cmath>
#include <cstdlib>

using namespace pump_test;

namespace {
// The fake clock's advance over one frame, in milliseconds.
double frame_ms(PumpTest* t, FramePumpResult* r) {
    const u64 before = g_now;
    FramePumpResult got{};
    host_frame_pump(&got);
    if (r) *r = got;
    (void)t;
    return (double)(g_now - before) / 1e6;
}

std::string pattern(const std::vector<bool>& shown) {
    std::string s;
    for (bool b : shown) s += b ? 'P' : '.';
    return s;
}
}  // namespace

// A speed of n waits a 1/n interval per frame and shows every 2nd frame up
// to 4x, every 4th above; "max" shows every 4th and never waits; speeds it
// does not understand are 4x.
TEST_F(PumpTest, FastForwardWaitsAndSkipsPresentsBySpeed) {
    struct Case {
        const char* speed;
        const char* shown;   // eight frames
        double divisor;      // 0: no wait
    };
    const Case cases[] = {
        {"4", ".P.P.P.P", 4},   {"8", "...P...P", 8},  {"max", "...P...P", 0}, {"2", ".P.P.P.P", 2},
        {"16", "...P...P", 16}, {"1", ".P.P.P.P", 4},  {"17", ".P.P.P.P", 4}, {"fast", ".P.P.P.P", 4},
        {"0", "...P...P", 0},
    };
    for (const Case& c : cases) {
        runtime_switches.fast_forward_speed = c.speed;
        menu_hotkeys_reset();
        host_pump_reset();
        menu_toggle_fast_forward();   // locked on: no key needed
        frame();                      // the pacer starts on the first wait
        std::vector<bool> shown;
        for (int i = 0; i < 8; ++i) {
            FramePumpResult r{};
            const double ms = frame_ms(this, &r);
            shown.push_back(r.presented);
            const double want = c.divisor > 0 ? pacing_interval_ms() / c.divisor : 0.0;
            EXPECT_NEAR(ms, want, 0.5) << c.speed << " frame " << i;
            EXPECT_TRUE(host_is_fast_forwarding()) << c.speed;
        }
        // Frames counted from the held period's start: the first frame above
        // was its first.
        std::vector<bool> from_start;
        from_start.push_back(false);
        from_start.insert(from_start.end(), shown.begin(), shown.end() - 1);
        EXPECT_EQ(pattern(from_start), c.shown) << "speed " << c.speed;
        menu_toggle_fast_forward();   // off again
    }
    runtime_switches = RuntimeSwitches();
}

// Held with the Turbo key (no window: the key counts without focus), the
// speed notice shows once per hold; letting go brings normal pacing back.
TEST_F(PumpTest, TurboKeyHoldShowsTheSpeedOncePerHold) {
    static std::vector<std::string> notices;
    notices.clear();
    menu_set_notice_hook([](const char* text, i32 ms) { notices.push_back(std::string(text) + " " + std::to_string(ms)); });
    static u8 keys[INPUT_KEY_STATE_SIZE];
    std::fill(keys, keys + INPUT_KEY_STATE_SIZE, 0);
    InputHostOps ops = input_host_sdl();
    ops.keyboard_state = []() -> const u8* { return keys; };
    input_host_install(&ops);
    host_set_game_window(nullptr);
    runtime_switches.fast_forward_speed = "8";
    menu_hotkeys_reset();
    menu_set_notice_hook([](const char* text, i32 ms) { notices.push_back(std::string(text) + " " + std::to_string(ms)); });

    const i32 tab = menu_host_keymap_entry(HOST_ACTION_TURBO)->bindings[0].scancode;
    keys[tab] = 1;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(notices, std::vector<std::string>({"Fast forward: 8x 900"}));
    EXPECT_TRUE(host_is_fast_forwarding());
    keys[tab] = 0;
    frame();
    const double normal = frame_ms(this, nullptr);
    EXPECT_FALSE(host_is_fast_forwarding());
    EXPECT_NEAR(normal, pacing_interval_ms(), 0.5);
    keys[tab] = 1;
    frame();
    EXPECT_EQ(notices.size(), 2u);

    input_host_install(nullptr);
    menu_set_notice_hook(nullptr);
    runtime_switches = RuntimeSwitches();
}

TEST(LoadAcceleration, FromTheFourthLoadingFrameAndForTheReleaseFrames) {
    struct Case {
        const char* what;
        const char* loading;       // L loading, - not
        const char* accelerated;   // A accelerated, - not
    };
    const Case cases[] = {
        {"a three-frame read", "LLL-------", "----------"},
        {"a four-frame read: its 4th frame and six release frames", "LLLL-------", "---AAAAAAA-"},
        {"a new read during the release frames at once", "LLLL--LL-------", "---AAAAAAAAAAA-"},
        {"a long read", "LLLLLL-", "---AAAA"},
    };
    for (const Case& c : cases) {
        LoadAccelState st{0, 0};
        std::string got;
        for (const char* p = c.loading; *p; ++p) got += host_load_accel_step(&st, true, *p == 'L', 6) ? 'A' : '-';
        // Trailing release frames beyond the loading pattern.
        while (got.size() < std::string(c.accelerated).size()) got += host_load_accel_step(&st, true, false, 6) ? 'A' : '-';
        EXPECT_EQ(got, c.accelerated) << c.what;
    }
    LoadAccelState st{5, 3};
    EXPECT_FALSE(host_load_accel_step(&st, false, true, 6)) << "switched off";
    EXPECT_EQ(st.loading_frames, 0u);
    EXPECT_EQ(st.release_left, 0u);
}

// Accelerated frames wait 1/multiplier of the interval and show every 30th;
// muted ones switch the audio to its muted mode once, and the first normal
// frame after them fades in over 1,764 samples and drops what was queued.
TEST_F(PumpTest, AcceleratedLoadsRunMutedAndFadeBackIn) {
    RunOptions& o = host_run_options();
    o.load_acceleration = true;
    o.load_accel_multiplier = 4;
    o.load_accel_release_frames = 6;
    o.audio_sink_fast_live = true;
    frame();   // pacer started
    g_calls.audio.clear();
    std::string accelerated, shown;
    std::vector<double> waits;
    for (int i = 0; i < 12; ++i) {
        g_calls.loading = i < 4;
        FramePumpResult r{};
        waits.push_back(frame_ms(this, &r));
        accelerated += r.accelerated ? 'A' : '-';
        shown += r.presented ? 'P' : '.';
    }
    EXPECT_EQ(accelerated, "---AAAAAAA--");
    EXPECT_EQ(shown, "PPP.......PP");
    // Each wait ends at the deadline the previous frame's period set.
    EXPECT_NEAR(waits[5], pacing_interval_ms() / 4, 0.5);
    EXPECT_NEAR(waits[11], pacing_interval_ms(), 0.5);
    const std::vector<std::string> want = {
        "mode 0", "pump 0", "mode 0", "pump 0", "mode 0", "pump 0",   // three normal frames
        "mode 2", "event 5 0 2", "pump 1",                            // muted from the 4th
        "mode 2", "pump 1", "mode 2", "pump 1", "mode 2", "pump 1", "mode 2", "pump 1", "mode 2", "pump 1", "mode 2", "pump 1",
        "mode 0", "fade 1764", "event 6 1764 2", "resync", "pump 0",  // back
        "mode 0", "pump 0"};
    EXPECT_EQ(g_calls.audio, want);
}

TEST_F(PumpTest, BootJournalFramesCountAsAccelerated) {
    g_calls.journal = true;
    EXPECT_TRUE(frame().accelerated);
    EXPECT_TRUE(host_is_fast_forwarding());
    g_calls.journal = false;
    EXPECT_FALSE(frame().accelerated);
    EXPECT_FALSE(host_is_fast_forwarding());
}

// A running motor is refreshed every frame for 100 ms; stopping sends one
// stop; a port without a host gamepad is only traced.
TEST_F(PumpTest, RumbleRefreshesWhileOnAndStopsOnce) {
    runtime_switches.rumble_trace = true;
    g_calls.gamepad[0] = true;
    struct Step {
        u8 small0, large0, small1, large1;
    };
    const Step steps[] = {{0, 0, 0, 0}, {0, 128, 0, 0}, {0, 128, 1, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}, {255, 0, 0, 0}};
    testing::internal::CaptureStdout();
    for (const Step& s : steps) {
        g_calls.small[0] = s.small0, g_calls.large[0] = s.large0;
        g_calls.small[1] = s.small1, g_calls.large[1] = s.large1;
        frame();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_calls.rumble, std::vector<std::string>({"0 32896 0 100", "0 32896 0 100", "0 0 0 0", "0 0 65535 100"}));
    EXPECT_EQ(input_player_slot(0)->rumble_small, 255);   // so closing the gamepad stops it
    const char* lines[] = {
        "corvane rumble: slot=1 small=0 large=128 host=none\n", "corvane rumble: slot=2 small=1 large=0 host=none\n",
        "corvane rumble: slot=1 small=0 large=0\n",             "corvane rumble: slot=2 small=0 large=0 host=none\n",
        "corvane rumble: slot=1 small=255 large=0\n",
    };
    size_t at = 0;
    for (const char* l : lines) {
        const size_t found = out.find(l, at);
        ASSERT_NE(found, std::string::npos) << l << "\n" << out;
        at = found;
    }
    runtime_switches = RuntimeSwitches();
}

TEST_F(PumpTest, ARefusedRumbleIsReportedOncePerPort) {
    g_calls.gamepad[0] = g_calls.gamepad[1] = true;
    g_calls.rumble_result = -1;
    g_calls.large[0] = g_calls.large[1] = 200;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) frame();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "corvane runtime: controller for slot 1 rejected rumble: refused by the test\n"
                   "corvane runtime: controller for slot 2 rejected rumble: refused by the test\n");
    EXPECT_EQ(g_calls.rumble.size(), 6u) << "still attempted every frame";
}

// A blanked display is shown once, then nothing until it comes back or a
// present is forced.
TEST_F(PumpTest, ABlankDisplayPresentsOnce) {
    gpu_write_gp1(0x03000001);   // display off
    EXPECT_TRUE(frame().presented);
    EXPECT_FALSE(frame().presented);
    EXPECT_FALSE(frame().presented);
    host_pump_force_present();
    EXPECT_TRUE(frame().presented);
    EXPECT_FALSE(frame().presented);
    gpu_write_gp1(0x03000000);
    EXPECT_TRUE(frame().presented);
    EXPECT_TRUE(frame().presented);
    gpu_write_gp1(0x03000001);
    EXPECT_TRUE(frame().presented);
    EXPECT_FALSE(frame().presented);
    EXPECT_EQ(g_calls.presents, 5u);
}

TEST_F(PumpTest, FramesHeldAfterA24BitChangeAreNotPresented) {
    g_gpu.display24_hold_frames = 2;
    EXPECT_FALSE(frame().presented);
    EXPECT_FALSE(frame().presented);
    EXPECT_TRUE(frame().presented);
    EXPECT_EQ(g_calls.presents, 1u);
}

// Three presents of 251 ms or more turn the SDL renderer's vsync off for the
// run; two do not; a refusal leaves it to the next slow present.
TEST_F(PumpTest, ThreeSlowPresentsDropVsync) {
    g_calls.present_cost_ns = 251000000;
    frame();
    frame();
    EXPECT_TRUE(g_calls.vsync.empty());
    EXPECT_FALSE(host_present_vsync_dropped());
    g_calls.vsync_result = -1;
    frame();
    EXPECT_EQ(g_calls.vsync, std::vector<i32>({0}));
    EXPECT_FALSE(host_present_vsync_dropped());
    g_calls.vsync_result = 0;
    frame();
    EXPECT_EQ(g_calls.vsync, std::vector<i32>({0, 0}));
    EXPECT_TRUE(host_present_vsync_dropped());
    EXPECT_EQ(host_present_slow_count(), 4u);
    frame();
    EXPECT_EQ(g_calls.vsync.size(), 2u) << "dropped for the run";
    EXPECT_EQ(host_present_slow_count(), 4u) << "the count stops";

    host_pump_reset();
    g_calls.vsync.clear();
    g_calls.present_cost_ns = 250990000;
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_TRUE(g_calls.vsync.empty()) << "just under 251 ms is not slow";
}

// The present draws into the output as the largest 4:3 rectangle and keeps
// the last present's rectangles for the paused-frame redraw.
TEST_F(PumpTest, TheLastPresentIsRecorded) {
    EXPECT_TRUE(frame().presented);
    const HostLastPresent& last = host_last_present();
    EXPECT_TRUE(last.presented);
    EXPECT_EQ(last.src_w, 256);   // the reset display: 256 x 240
    EXPECT_EQ(last.src_h, 240);
    EXPECT_EQ(last.dst_x, 0);
    EXPECT_EQ(last.dst_w, 640);
    EXPECT_EQ(last.dst_h, 480);
}
