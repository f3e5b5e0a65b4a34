// Pacing set-up: the refresh and vsync decision for a guest standard on a
// host panel, the overrides, the probe's rate limit and the video-standard
// follower. The display is a fake probe; the window only has to exist.
#include "app/host/host_window.h"
#include "app/frame/pacing.h"
#include "app/options/run_options.h"
#include "core/time/vblank.h"
#include "diag/present_timing.h"

#include <gtest/gtest.h>
#include <string>

namespace {
// Drives the pacing code through a fake display and a fake clock: a test writes refresh rates and
// the time into shared variables, calls the probe or the video-standard follower, then reads back
// the frame interval, the swap interval and the printed lines. The fixture puts both fakes in
// place before a test and takes them out after it. The clock moves only when a test adds to it,
// and that decides whether the rate limit lets an unforced probe through.
double g_refresh = 0.0, g_max = 0.0;
// Milliseconds. Nothing sets it back between tests, so it only grows and tests must work with
// differences, not with absolute times.
u64 g_now = 5000;

const PacingProbe k_probe = {
    [](SDL_Window*) { return 0; },
    [](i32, double* refresh, double* max_refresh) {
        *refresh = g_refresh;
        *max_refresh = g_max;
        // A refresh of 0 makes the probe fail, which is how a case gets a display whose rate is
        // unknown.
        return g_refresh > 0.0;
    },
};

class Pacing : public testing::Test {
  protected:
    void SetUp() override {
        set_video_standard(false);
        pacing_set_probe(&k_probe);
        pacing_set_clock([] { return g_now; });
        pacing_set_refresh_overrides(0.0, 0.0);
        pacing_reset();
        g_refresh = g_max = 0.0;
        // Only its presence counts: the probe never looks at it.
        host_set_game_window(reinterpret_cast<SDL_Window*>(&g_refresh));
    }
    void TearDown() override {
        host_set_game_window(nullptr);
        pacing_set_probe(nullptr);
        pacing_set_clock(nullptr);
        pacing_set_refresh_overrides(0.0, 0.0);
        pacing_reset();
        set_video_standard(false);
        host_run_options() = RunOptions();
    }
};
}  // namespace

TEST_F(Pacing, RefreshAndVsyncDecisions) {
    struct Case {
        const char* what;
        bool pal;
        // All in Hz; a panel of 0 is an unknown one, and an override_hz of 0 means no override.
        double panel, panel_max, override_hz;
        // The mode for pacing_set_vsync_mode(): on a match 1 gives a swap interval of 1 and -1
        // gives -1, while 0 and 2 leave it at 0.
        i32 vsync;
        bool interpolation;
        double want_interval;
        i32 want_swap;
        // Null here or in cadence means that the text is not checked for the case.
        const char* line;      // the probe's line
        const char* cadence;   // the cadence summary
    };
    // A near match follows the panel, not the guest: 60 Hz is close enough to 59.94 Hz, so the
    // interval becomes 1000 / 60 = 16.6667 ms instead of 16.6834 ms. At 144 Hz there is no match
    // and the guest's 16.6834 ms stays. The interval and the swap decision are separate: with
    // vsync off on a 60 Hz panel the pacing is still 16.6667 ms, but the swap interval is 0.
    const Case cases[] = {
        {"59.94 on 60 Hz matches", false, 60, 60, 0, 1, false, 1000.0 / 60, 1,
         "corvane: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)\n",
         "corvane: present cadence: driver vsync (60.0 Hz panel; wall-clock cap 16.6667 ms/frame)\n"},
        {"59.94 on 144 Hz does not", false, 144, 144, 0, 1, false, PACING_NTSC_PERIOD_MS, 0,
         "corvane: host panel 144.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n",
         "corvane: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off on 144 Hz panel\n"},
        {"PAL on an unknown panel told 50 Hz", true, 0, 0, 50, 1, false, 20.0, 1,
         "corvane: sync-to-host-refresh: pacing to 50.0 Hz panel (20.0000 ms/frame)\n",
         "corvane: present cadence: driver vsync (50.0 Hz panel; wall-clock cap 20.0000 ms/frame)\n"},
        {"a 59.94 Hz panel told exactly", false, 60, 60, 59.94, 1, false, PACING_NTSC_PERIOD_MS, 1,
         "corvane: sync-to-host-refresh: pacing to 59.9 Hz panel (16.6834 ms/frame)\n", nullptr},
        {"PAL on 60 Hz does not match", true, 60, 60, 0, 1, false, 20.0, 0,
         "corvane: host panel 60.0 Hz does not match guest cadence; keeping 50.00 Hz pacing\n", nullptr},
        {"adaptive vsync on a match", false, 60, 60, 0, -1, false, 1000.0 / 60, -1, nullptr, nullptr},
        {"vsync mode 2 never turns driver vsync on", false, 60, 144, 0, 2, false, 1000.0 / 60, 0, nullptr,
         "corvane: present cadence: wall-clock pacer (16.6667 ms/frame); driver vsync off on 60 Hz panel\n"},
        {"vsync off", false, 60, 60, 0, 0, false, 1000.0 / 60, 0, nullptr,
         "corvane: present cadence: wall-clock pacer (16.6667 ms/frame)\n"},
        {"frame interpolation keeps vsync off", false, 60, 60, 0, 1, true, 1000.0 / 60, 0, nullptr,
         "corvane: present cadence: wall-clock pacer (16.6667 ms/frame)\n"},
        {"no refresh known", false, 0, 0, 0, 1, false, PACING_NTSC_PERIOD_MS, 0,
         "corvane: host refresh unknown; keeping 59.94 Hz pacing\n",
         "corvane: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off (host refresh unknown)\n"},
    };
    for (const Case& c : cases) {
        set_video_standard(c.pal);
        pacing_reset();
        testing::internal::CaptureStdout();
        pacing_follow_video_standard();   // nothing switched since the reset
        g_refresh = c.panel;
        g_max = c.panel_max;
        pacing_set_refresh_overrides(c.override_hz, 0.0);
        pacing_set_vsync_mode(c.vsync);
        host_run_options().frame_interpolation = c.interpolation;
        // The reset forgets the standard: follow it again as a VBlank would.
        set_video_standard(!c.pal);
        // The other standard was set just before, so this is a real change even when the case
        // keeps the standard of the one before it.
        set_video_standard(c.pal);
        pacing_follow_video_standard();
        // Drops whatever the follower printed, so that the next capture holds the lines of the
        // explicit probe alone.
        testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        pacing_sync_host_refresh(true, true);
        const std::string probe = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        pacing_print_cadence();
        const std::string cadence = testing::internal::GetCapturedStdout();

        EXPECT_NEAR(pacing_interval_ms(), c.want_interval, 1e-9) << c.what;
        EXPECT_EQ(pacing_vsync_interval(), c.want_swap) << c.what;
        EXPECT_EQ(trace_present_mode(), c.want_swap) << c.what;
        // In these cases this is true exactly when driver vsync is in use, not whenever the rates
        // fit: "vsync off" on a 60 Hz panel expects false although the interval follows the panel.
        EXPECT_EQ(pacing_host_refresh_matches_guest(), c.want_swap != 0) << c.what;
        if (c.line) EXPECT_EQ(probe, c.line) << c.what;
        if (c.cadence) EXPECT_EQ(cadence, c.cadence) << c.what;
        EXPECT_TRUE(pacing_enabled()) << c.what;
        host_run_options().frame_interpolation = false;
        pacing_set_refresh_overrides(0.0, 0.0);
    }
}

TEST_F(Pacing, MaximumRefreshIsProbedWhateverTheVsyncMode) {
    g_refresh = 60;
    g_max = 144;
    pacing_set_vsync_mode(2);
    testing::internal::CaptureStdout();
    pacing_sync_host_refresh(true, true);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(pacing_host_max_refresh(), 144.0);
    // The second override is for the maximum refresh; its 240 Hz takes the place of the probed 144
    // Hz.
    pacing_set_refresh_overrides(0.0, 240.0);
    testing::internal::CaptureStdout();
    // No time has passed since the first probe, so the second argument has to be true to get this
    // one past the rate limit.
    pacing_sync_host_refresh(true, true);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(pacing_host_max_refresh(), 240.0);
}

TEST_F(Pacing, ReprobesWithinASecondWaitUnlessAsked) {
    g_refresh = 60;
    testing::internal::CaptureStdout();
    pacing_sync_host_refresh(true, true);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(pacing_host_refresh(), 60.0);

    g_refresh = 144;
    // Half a second after the first probe is inside the limit, so neither call below sees the new
    // 144 Hz.
    g_now += 500;
    testing::internal::CaptureStdout();
    pacing_sync_host_refresh(false, false);   // the frame pump's probe
    pacing_sync_host_refresh(true, false);    // the standard follower's
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(pacing_host_refresh(), 60.0);

    // Now 1100 ms after the first probe. The two refused calls must not have restarted the wait,
    // or these 600 ms alone would be too short.
    g_now += 600;
    testing::internal::CaptureStdout();
    pacing_sync_host_refresh(false, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvane: host panel 144.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n");
    EXPECT_EQ(pacing_host_refresh(), 144.0);

    // A change of 0.05 Hz or less is no change for the frame pump.
    g_refresh = 144.04;
    // Goes past the limit again, so the silence below comes from the difference of 0.04 Hz and not
    // from a refused probe.
    g_now += 1100;
    testing::internal::CaptureStdout();
    pacing_sync_host_refresh(false, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(pacing_host_refresh(), 144.0);
}

TEST_F(Pacing, TheStandardFollowerSwitchesThePeriod) {
    g_refresh = 50;
    testing::internal::CaptureStdout();
    // The guest is still at 59.94 Hz, so a 50 Hz panel does not match yet. This probe also starts
    // the one-second wait that the rest of the test depends on.
    pacing_sync_host_refresh(true, true);
    set_video_standard(true);
    g_now += 10;   // within the probe's second, but the follower forces
    pacing_follow_video_standard();
    pacing_follow_video_standard();   // no switch since: nothing
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvane: host panel 50.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n"
              "corvane: guest video standard PAL: pacing 50.00 Hz\n");
    // The follower's probe is rate-limited like any other forced one, so the
    // 50 Hz panel is taken at the next allowed probe.
    EXPECT_EQ(pacing_guest_period_ms(), 20.0);
    // The guest's period of 1000 / 50 = 20 ms applies at once; only the panel's part of the
    // decision waits for a later probe.
    EXPECT_EQ(pacing_interval_ms(), 20.0);
    // Brings the clock to 1010 ms after the first probe, so an unforced one is allowed.
    g_now += 1000;
    testing::internal::CaptureStdout();
    pacing_sync_host_refresh(true, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvane: sync-to-host-refresh: pacing to 50.0 Hz panel (20.0000 ms/frame)\n");
    // The test sets no vsync mode, so this 1 also relies on the fixture's resets to undo the mode
    // 2 that an earlier test chose.
    EXPECT_EQ(pacing_vsync_interval(), 1);
}

TEST_F(Pacing, WithoutAWindowNothingIsProbed) {
    host_set_game_window(nullptr);
    g_refresh = 60;
    testing::internal::CaptureStdout();
    // Even a forced probe stops without a window: it prints nothing, and the refresh stays at 0.0
    // although the fake would answer 60.
    pacing_sync_host_refresh(true, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(pacing_host_refresh(), 0.0);
    EXPECT_EQ(pacing_vsync_interval(), 0);
}
