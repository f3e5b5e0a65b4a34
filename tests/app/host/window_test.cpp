// The game window: its initial size from the display's usable area, the
// size override, the scale for a line request, and the fullscreen machine
// (against a recording table of platform operations, then against SDL's
// offscreen video driver through the whole windowed start-up).
#include "app/freeze/freeze_internal.h"
#include "app/options/frontend_mode.h"
#include "app/host/fullscreen.h"
#include "app/host/host_window.h"
#include "app/options/paths.h"
#include "app/options/run_options.h"
#include "app/startup/shutdown.h"
#include "app/startup/startup_state.h"
#include "diag/present_timing.h"
#include "gpu/renderer/renderer.h"
#include "tests/support/test_paths.h"

#include <filesystem>

#include <SDL.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Checks the window code at three levels. The size and scale functions are plain arithmetic and
// are fed tables of inputs. The fullscreen switch runs against k_fake_ops, whose functions read
// and change the single g_fw record, so a test can set up a window state and inspect the result.
// The last group runs the real start-up on SDL's offscreen driver, where process-wide settings,
// hints and the working directory must be set before start-up and undone afterwards.
TEST(WindowSize, FromTheUsableArea) {
    struct Case {
        const char* what;
        UsableBounds bounds;
        i32 configured, a, b;
        i32 want_w, want_h;
    };
    // The width comes first and the height follows from it, each rounded down: at 16:9 with k = 2,
    // 2 x 16 x 240 / 9 gives 853, and 853 x 9 / 16 gives 479, not 480. A configured 1800 at 4:3
    // would need 1350 lines, so the 1040 available decide instead: 1040 x 4 / 3 gives 1386, and
    // from that 1039.
    const Case cases[] = {
        {"1,040 usable lines at 4:3: k = 2", {true, 1920, 1040}, 0, 4, 3, 640, 480},
        {"2,120 usable lines at 16:9: k = 5", {true, 3840, 2120}, 0, 16, 9, 2133, 1199},
        {"2,120 lines, narrow display: width clamped", {true, 1600, 2120}, 0, 16, 9, 1600, 900},
        {"configured 300 gives 640", {true, 1920, 1040}, 300, 4, 3, 640, 480},
        {"configured width too tall for the display", {true, 1920, 1040}, 1800, 4, 3, 1386, 1039},
        {"unknown display, automatic 16:9", {false, 0, 0}, 0, 16, 9, 853, 479},
        {"unknown display, configured 1000", {false, 0, 0}, 1000, 4, 3, 1000, 750},
        {"known width, no height: automatic", {true, 1920, 0}, 0, 4, 3, 640, 480},
    };
    for (const Case& c : cases) {
        i32 w = 0, h = 0;
        host_window_size_for(c.bounds, c.configured, c.a, c.b, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.what;
        EXPECT_EQ(h, c.want_h) << c.what;
    }
}

// The override is all or nothing. A missing, non-numeric or out-of-range value on either side
// refuses both; 7680 is still taken and 7681 is not, and a height of 480 is taken while 479 is
// not.
TEST(WindowSize, OverrideNeedsBothValuesInRange) {
    struct Case {
        const char *w, *h;
        bool taken;
    };
    const Case cases[] = {
        {"1920", "1080", true}, {"640", "480", true},  {"7680", "4320", true}, {"7681", "1080", false},
        {"1920", "479", false}, {nullptr, "1080", false}, {"1920", nullptr, false}, {"wide", "1080", false},
    };
    for (const Case& c : cases) {
        // Recognisable starting values, to show that a refusal leaves the caller's size untouched.
        i32 w = 800, h = 600;
        // Null pointers are replaced in the message because streaming a null C string is
        // undefined.
        EXPECT_EQ(host_window_size_override(c.w, c.h, &w, &h), c.taken) << (c.w ? c.w : "unset") << "x" << (c.h ? c.h : "unset");
        if (c.taken) {
            EXPECT_EQ(w, std::atoi(c.w));
            EXPECT_EQ(h, std::atoi(c.h));
        } else {
            EXPECT_EQ(w, 800);
            EXPECT_EQ(h, 600);
        }
    }
}

// A first argument of -1 derives the scale from the display's lines; a positive one is the line
// count to aim for.
TEST(WindowSize, ScaleForTheDisplaysLines) {
    // 1080 / 240 is 4.5, and the result is 5.
    EXPECT_EQ(host_scale_for_lines(-1, 240, 1080, 32, 1000), 5);
    // The last argument is in thousandths, so 2000 doubles the 9 that 2160 lines give.
    EXPECT_EQ(host_scale_for_lines(-1, 240, 2160, 32, 2000), 18);   // supersampled
    EXPECT_EQ(host_scale_for_lines(-1, 240, 2160, 4, 1000), 4);     // the cap
    EXPECT_EQ(host_scale_for_lines(-1, 240, 0, 32, 1000), 1);       // no display
    // The request decides here, not the display: 720 / 240 is 3, although the display has 1080
    // lines.
    EXPECT_EQ(host_scale_for_lines(720, 240, 1080, 32, 1000), 3);
}

namespace {
// A window as the fake platform keeps it.
struct FakeWindow {
    // An ordinary window position and size, away from the display's corner, so that restored
    // geometry can be told from the borderless 0, 0 and 1920 x 1080.
    i32 x = 100, y = 80, w = 800, h = 600;
    bool borderless = false, maximized = false, resizable = true, fullscreen = false;
    bool cursor = true;
    // All zeros mean that no exclusive mode is set.
    FullscreenDisplayMode fullscreen_mode{0, 0, 0};
    std::vector<FullscreenDisplayMode> modes = {{1920, 1080, 60}};
    bool bounds_fail = false;
    // Counts every platform operation, which lets a test prove that a call did nothing at all.
    int calls = 0;
};
FakeWindow g_fw;
// Only a non-null handle is needed, since a null window is refused. The fake operations ignore the
// pointer and use g_fw directly, so it is never used as a real SDL window.
SDL_Window* const k_window = reinterpret_cast<SDL_Window*>(&g_fw);

// The entries are matched to the members of FullscreenOps by position, so their order must follow
// that struct. Where an entry returns a comma expression, the call is counted first and the last
// operand is the result.
const FullscreenOps k_fake_ops = {
    [](SDL_Window*) { return ++g_fw.calls, g_fw.borderless; },
    [](SDL_Window*) { return ++g_fw.calls, g_fw.maximized; },
    [](SDL_Window*) { return ++g_fw.calls, g_fw.resizable; },
    [](SDL_Window*) {
        ++g_fw.calls;
        // Restoring changes the size only when the window was maximized, and then brings back the
        // normal 800 x 600.
        if (g_fw.maximized) g_fw.maximized = false, g_fw.w = 800, g_fw.h = 600;
    },
    [](SDL_Window*) { ++g_fw.calls, g_fw.maximized = true; },
    [](SDL_Window*) { ++g_fw.calls; },
    [](SDL_Window*, i32* x, i32* y) { ++g_fw.calls, *x = g_fw.x, *y = g_fw.y; },
    [](SDL_Window*, i32* w, i32* h) { ++g_fw.calls, *w = g_fw.w, *h = g_fw.h; },
    [](SDL_Window*, i32 x, i32 y) { ++g_fw.calls, g_fw.x = x, g_fw.y = y; },
    [](SDL_Window*, i32 w, i32 h) { ++g_fw.calls, g_fw.w = w, g_fw.h = h; },
    [](SDL_Window*, bool on) { ++g_fw.calls, g_fw.borderless = !on; },
    [](SDL_Window*, bool on) { ++g_fw.calls, g_fw.resizable = on; },
    [](SDL_Window*, FullscreenRect* r) {
        ++g_fw.calls;
        *r = FullscreenRect{0, 0, 1920, 1080};
        // The rectangle is filled in even on failure, so the caller has to go by the return value.
        return !g_fw.bounds_fail;
    },
    [](SDL_Window*, FullscreenDisplayMode* m) {
        ++g_fw.calls;
        *m = FullscreenDisplayMode{1920, 1080, 60};
        return true;
    },
    [](SDL_Window*, const FullscreenDisplayMode& want, FullscreenDisplayMode* out) {
        ++g_fw.calls;
        // The offered mode nearest in refresh at the wanted size.
        const FullscreenDisplayMode* best = nullptr;
        // Only modes of the exact size qualify. The strict comparison keeps the earlier one on a
        // tie. A request for 120 Hz can come back as 60, so success alone does not mean the wanted
        // rate was found.
        for (const FullscreenDisplayMode& m : g_fw.modes)
            if (m.w == want.w && m.h == want.h &&
                (!best || std::abs(m.refresh - want.refresh) < std::abs(best->refresh - want.refresh)))
                best = &m;
        // With no mode of that size, the output is left as it was and the call reports failure.
        if (best) *out = *best;
        return best != nullptr;
    },
    [](SDL_Window*, const FullscreenDisplayMode* m) {
        ++g_fw.calls;
        // A null mode clears the exclusive mode and is recorded as zeros.
        g_fw.fullscreen_mode = m ? *m : FullscreenDisplayMode{0, 0, 0};
        return true;
    },
    [](SDL_Window*, bool on) { return ++g_fw.calls, g_fw.fullscreen = on, true; },
    []() { return ++g_fw.calls, g_fw.cursor; },
    [](bool on) { ++g_fw.calls, g_fw.cursor = on; },
};

// The operations table, the current mode and the refresh request belong to the fullscreen code and
// outlast a test, so all three are set back on both sides. Passing null takes the fake table out,
// which the offscreen tests below need to reach SDL.
class Fullscreen : public testing::Test {
  protected:
    void SetUp() override {
        g_fw = FakeWindow();
        host_fullscreen_set_ops(&k_fake_ops);
        host_fullscreen_reset();
        host_fullscreen_set_refresh_request(0);
    }
    void TearDown() override {
        host_fullscreen_set_ops(nullptr);
        host_fullscreen_reset();
        host_fullscreen_set_refresh_request(0);
    }
};
}  // namespace

// Goes through both fullscreen modes without a windowed stop between them. What must come back is
// the geometry from before the first switch, not that of the mode just left.
TEST_F(Fullscreen, ExclusiveThenBorderlessThenWindowedRestoresTheGeometry) {
    g_fw.resizable = false;   // remembered as it was, not forced on
    ASSERT_EQ(host_apply_fullscreen_mode(k_window, 2), 0);
    EXPECT_TRUE(g_fw.fullscreen);
    EXPECT_EQ(g_fw.fullscreen_mode.refresh, 60);
    EXPECT_FALSE(g_fw.cursor);
    EXPECT_EQ(host_fullscreen_mode(), 2);

    // Moving from exclusive to borderless has to leave SDL fullscreen first and then cover the
    // whole display with a frameless window. The cursor stays hidden throughout.
    ASSERT_EQ(host_apply_fullscreen_mode(k_window, 1), 0);
    EXPECT_FALSE(g_fw.fullscreen);
    EXPECT_TRUE(g_fw.borderless);
    EXPECT_EQ(g_fw.x, 0);
    EXPECT_EQ(g_fw.w, 1920);
    EXPECT_EQ(g_fw.h, 1080);
    EXPECT_FALSE(g_fw.cursor);

    ASSERT_EQ(host_apply_fullscreen_mode(k_window, 0), 0);
    EXPECT_FALSE(g_fw.fullscreen);
    EXPECT_FALSE(g_fw.borderless);
    EXPECT_FALSE(g_fw.resizable);
    EXPECT_EQ(g_fw.x, 100);
    EXPECT_EQ(g_fw.y, 80);
    EXPECT_EQ(g_fw.w, 800);
    EXPECT_EQ(g_fw.h, 600);
    EXPECT_TRUE(g_fw.cursor);
    EXPECT_EQ(host_fullscreen_mode(), 0);
}

// A request for the mode already active returns success without touching the platform, both at the
// start and after a switch.
TEST_F(Fullscreen, TheCurrentModeAgainDoesNothing) {
    EXPECT_EQ(host_apply_fullscreen_mode(k_window, 0), 0);
    EXPECT_EQ(g_fw.calls, 0);
    ASSERT_EQ(host_apply_fullscreen_mode(k_window, 1), 0);
    // The count after the real switch, against which the repeated request is compared.
    const int calls = g_fw.calls;
    EXPECT_EQ(host_apply_fullscreen_mode(k_window, 1), 0);
    EXPECT_EQ(g_fw.calls, calls);
}

// Covers a mode on either side of 0 to 2, a null window and a display whose bounds cannot be read.
// Each gives -1 and keeps the windowed mode.
TEST_F(Fullscreen, RefusalsLeaveTheModeAlone) {
    EXPECT_EQ(host_apply_fullscreen_mode(k_window, 3), -1);
    EXPECT_EQ(host_apply_fullscreen_mode(nullptr, 1), -1);
    EXPECT_EQ(host_apply_fullscreen_mode(k_window, -1), -1);
    g_fw.bounds_fail = true;
    EXPECT_EQ(host_apply_fullscreen_mode(k_window, 1), -1);
    EXPECT_EQ(host_fullscreen_mode(), 0);
    // The failed borderless attempt must not leave the window without its frame.
    EXPECT_FALSE(g_fw.borderless);
}

// The window has to be un-maximized before its geometry is saved; otherwise 1900 x 1000 would be
// remembered as its normal size.
TEST_F(Fullscreen, AMaximizedWindowComesBackMaximized) {
    g_fw.maximized = true;
    g_fw.w = 1900;
    g_fw.h = 1000;
    ASSERT_EQ(host_apply_fullscreen_mode(k_window, 1), 0);
    EXPECT_FALSE(g_fw.maximized);
    ASSERT_EQ(host_apply_fullscreen_mode(k_window, 0), 0);
    EXPECT_TRUE(g_fw.maximized);
    // The fake's maximize operation sets only the flag, so the width still shows the size that was
    // put back before it.
    EXPECT_EQ(g_fw.w, 800);   // the restored size underneath
}

TEST_F(Fullscreen, RequestedRefreshForExclusiveMode) {
    // The request is only stored here; it is used at the next switch to exclusive mode.
    host_fullscreen_set_refresh_request(120);
    testing::internal::CaptureStdout();
    ASSERT_EQ(host_apply_fullscreen_mode(k_window, 2), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Brackwater: refresh 120 Hz unsupported at 1920x1080; using desktop 60.00 Hz\n");
    EXPECT_EQ(g_fw.fullscreen_mode.refresh, 60);

    // Back to windowed first, because asking for mode 2 again while it is active would do nothing
    // and the new mode would never be looked up.
    ASSERT_EQ(host_apply_fullscreen_mode(k_window, 0), 0);
    g_fw.modes.push_back({1920, 1080, 120});
    testing::internal::CaptureStdout();
    ASSERT_EQ(host_apply_fullscreen_mode(k_window, 2), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Brackwater: requested refresh 120 Hz accepted at 1920x1080\n");
    EXPECT_EQ(g_fw.fullscreen_mode.refresh, 120);
}

namespace {
// The windowed start-up on SDL's offscreen video driver (a 1024 x 768
// display without a refresh rate).
class OffscreenWindow : public testing::Test {
  protected:
    // All of this comes before SDL starts, because the driver and hints are consulted when video
    // and the renderer are created.
    void SetUp() override {
        // The devices phase starts the freeze watchdog: its files go here.
        dir_ = test_temp_dir("offscreen-window");
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        host_override_executable_dir(dir_);   // the input files are written beside the program
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // SDL's own software renderer: Mesa's EGL, which the offscreen
        // driver would load for the opengl one, leaves allocations behind.
        SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
        // Keeps SDL from using an accelerated renderer behind the window surface.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        host_set_frontend_mode(FrontendMode{});
        netplay_default_settings(&st_.net);
    }
    // The order matters: the watchdog is stopped before its directory is deleted, and the process
    // moves back to its old directory before the temporary one goes. The hints are cleared after
    // the frontend is torn down.
    void TearDown() override {
        freeze_watchdog_reset();
        host_override_executable_dir(std::filesystem::path());
        std::filesystem::current_path(old_cwd_);
        std::filesystem::remove_all(dir_);
        host_frontend_teardown();
        host_set_frontend_mode(FrontendMode{});
        host_run_options() = RunOptions();
        unsetenv("SDL_VIDEODRIVER");
        SDL_ClearHints();
    }
    StartupState st_;
    std::string dir_;
    std::filesystem::path old_cwd_;
};
}  // namespace

// Follows one window from start-up through exclusive, borderless and windowed mode, this time with
// SDL reporting the sizes.
TEST_F(OffscreenWindow, OpensAtTheComputedSizeAndSwitchesModes) {
    host_run_options().aspect_w = 16;
    host_run_options().aspect_h = 9;
    host_run_options().renderer = RENDERER_SOFTWARE;   // the OpenGL fallback: ProgramRun
    testing::internal::CaptureStdout();
    ASSERT_TRUE(startup_devices_and_frontend(&st_));
    const std::string out = testing::internal::GetCapturedStdout();
    SDL_Window* w = host_game_window();
    ASSERT_NE(w, nullptr);
    // 768 usable lines: k = 2, 2 x 16 x 240 / 9 = 853 wide.
    i32 width = 0, height = 0;
    SDL_GetWindowSize(w, &width, &height);
    EXPECT_EQ(width, 853);
    EXPECT_EQ(height, 479);
    // The software present path, letter-boxed at 480 lines in 16:9.
    EXPECT_EQ(renderer_get_type(), RENDERER_SOFTWARE);
    ASSERT_NE(host_present_renderer(), nullptr);
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(host_present_renderer(), &lw, &lh);
    EXPECT_EQ(lw, 853);
    EXPECT_EQ(lh, 480);
    // The texture is 640 x 576 at scale 1, and the staging buffer holds exactly one such frame:
    // 640 x 576 = 368640 pixels.
    i32 tw = 0, th = 0;
    host_present_texture_size(&tw, &th);
    EXPECT_EQ(tw, 640);
    EXPECT_EQ(th, 576);
    EXPECT_EQ(host_staging_buffer_pixels(), 368640u);
    EXPECT_STREQ(trace_present_backend_name(), "software");
    // The lines are matched as one block, so their order counts as well as their text. The
    // offscreen display reports no refresh rate, so pacing stays at 59.94 Hz, and 1000 / 59.94
    // gives the 16.6834 ms shown.
    EXPECT_NE(out.find("corvane: host refresh unknown; keeping 59.94 Hz pacing\n"
                       "corvane: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off (host refresh "
                       "unknown)\n"
                       "OSTRAND_DISPLAY renderer=0 requested_scale=1\n"
                       "OSTRAND_RENDERER geometry=0 perspective=0 cpu_tracking=0 color=0 lod=0 aniso=1 hd_active=0 "
                       "replacements=0 dump=0 replacement_count=0\n"),
              std::string::npos)
        << out;

    // The driver chooses where the window opens, so the position is read now and compared later
    // instead of being a fixed number.
    i32 x0 = 0, y0 = 0;
    SDL_GetWindowPosition(w, &x0, &y0);
    ASSERT_EQ(host_apply_fullscreen_mode(w, 2), 0);
    EXPECT_TRUE(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN);
    // Borderless mode fills the entire 1024 x 768 display, whatever the window's own aspect.
    ASSERT_EQ(host_apply_fullscreen_mode(w, 1), 0);
    SDL_GetWindowSize(w, &width, &height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    ASSERT_EQ(host_apply_fullscreen_mode(w, 0), 0);
    SDL_GetWindowSize(w, &width, &height);
    i32 x = 0, y = 0;
    SDL_GetWindowPosition(w, &x, &y);
    EXPECT_EQ(width, 853);
    EXPECT_EQ(height, 479);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
    EXPECT_FALSE(SDL_GetWindowFlags(w) & (SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN));
}

// The windowed start's SDL hints are names SDL2 knows: the PS4 and PS5
// pads' enhanced reports are switched by their own hints.
TEST_F(OffscreenWindow, SetsTheGamepadHintsBySdl2Names) {
    host_run_options().renderer = RENDERER_SOFTWARE;
    // With antialiasing on, the table below expects the render scale quality hint to be 1, SDL's
    // linear filtering.
    host_run_options().antialiasing = true;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(startup_devices_and_frontend(&st_));
    // Only ends the capture and drops the start-up log; its text is covered by the test above.
    testing::internal::GetCapturedStdout();
    const std::pair<const char*, const char*> hints[] = {
        {SDL_HINT_RENDER_SCALE_QUALITY, "1"},          {SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1"},
        {SDL_HINT_JOYSTICK_HIDAPI, "1"},               {SDL_HINT_JOYSTICK_RAWINPUT, "0"},
        {SDL_HINT_JOYSTICK_HIDAPI_PS4_RUMBLE, "1"},    {SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1"},
        {SDL_HINT_JOYSTICK_HIDAPI_XBOX, "1"},
    };
    for (const auto& [name, value] : hints) {
        // SDL returns null for a hint that was never set; the replacement text makes such a
        // failure readable.
        const char* got = SDL_GetHint(name);
        EXPECT_STREQ(got ? got : "(unset)", value) << name;
    }
    EXPECT_EQ(SDL_GetHint("SDL_JOYSTICK_ENHANCED_REPORTS"), nullptr);   // SDL3's name, unknown to SDL2
}

TEST_F(OffscreenWindow, SizeOverrideAndConfiguredFullscreen) {
    // The override is read from the environment copy in the start-up state, so the process's own
    // variables stay untouched.
    st_.env.values["PS1_OSTRAND_WINDOW_WIDTH"] = "1000";
    st_.env.values["PS1_OSTRAND_WINDOW_HEIGHT"] = "700";
    host_run_options().renderer = RENDERER_SOFTWARE;
    host_run_options().requested_scale = 2;
    host_run_options().fullscreen = 1;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(startup_devices_and_frontend(&st_));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(host_fullscreen_mode(), 1);
    // Start-up went straight to borderless, so the override shows only after returning to windowed
    // mode. 1000 x 700 fits neither 4:3 nor 16:9, which shows that it was taken without any aspect
    // correction.
    ASSERT_EQ(host_apply_fullscreen_mode(host_game_window(), 0), 0);
    i32 width = 0, height = 0;
    SDL_GetWindowSize(host_game_window(), &width, &height);
    EXPECT_EQ(width, 1000);
    EXPECT_EQ(height, 700);
    // Scale 2 on the software path: a 960-line logical height, a 1280 x 1152
    // texture and four frames of staging.
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(host_present_renderer(), &lw, &lh);
    EXPECT_EQ(lh, 960);
    i32 tw = 0, th = 0;
    host_present_texture_size(&tw, &th);
    EXPECT_EQ(tw, 1280);
    EXPECT_EQ(th, 1152);
    EXPECT_EQ(host_staging_buffer_pixels(), 4u * 368640u);
}

TEST_F(OffscreenWindow, AHiddenWindowIsNeverFullscreen) {
    // The third flag asks for a hidden window.
    host_set_frontend_mode(FrontendMode{false, false, true});
    host_run_options().renderer = RENDERER_SOFTWARE;
    host_run_options().fullscreen = 2;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(startup_devices_and_frontend(&st_));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(SDL_GetWindowFlags(host_game_window()) & SDL_WINDOW_HIDDEN);
    EXPECT_EQ(host_fullscreen_mode(), 0);
    // Start-up clears the option itself, not just the window's mode, so later code that reads the
    // option does not find fullscreen requested either.
    EXPECT_EQ(host_run_options().fullscreen, 0);
}
