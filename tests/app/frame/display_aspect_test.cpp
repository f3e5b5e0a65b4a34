// The display aspect: the widescreen mode and ratios it applies (once per
// change, held at 4:3 before the boot point), the field-of-view ratio, the
// present rectangles, and the software present set-up's sizes.
#include "app/frame/display_aspect.h"
#include "app/options/frontend_mode.h"
#include "app/host/host_window.h"
#include "app/frame/present_rect.h"
#include "app/options/run_options.h"
#include "core/dispatch/boot_point.h"
#include "devices/gte_enhance.h"
#include "gpu/widescreen/widescreen.h"
#include "platform/env.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// The recording functions capture nothing, so they write to this global; calls are kept as text in
// the order made, which lets a test check order and arguments in one comparison.
std::vector<std::string> g_calls;
bool g_gated = false;

const DisplayAspectOps k_recording = {
    [](i32 w, i32 h) { g_calls.push_back("ratio " + std::to_string(w) + ":" + std::to_string(h)); },
    [](i32 num, i32 den) {
        g_calls.push_back("fov " + std::to_string(num) + ":" + std::to_string(den));
        return 1;
    },
    [](i32 w, i32 h, u32 anchor, bool hud, i32 mode) {
        // The anchor address is recorded only as zero or non-zero; the engine test further down
        // checks the full word.
        g_calls.push_back("ws " + std::to_string(w) + ":" + std::to_string(h) + " tags=" + std::to_string(anchor != 0) +
                          " hud=" + std::to_string(hud) + " mode=" + std::to_string(mode));
    },
    []() { return g_gated; },
};

class DisplayAspect : public testing::Test {
  protected:
    void SetUp() override {
        host_run_options() = RunOptions();
        host_display_reset();
        // Installed for each test, so an apply reaches the recorder and not the real GTE and
        // widescreen engines.
        host_display_install_ops(&k_recording);
        g_calls.clear();
        g_gated = false;
    }
    void TearDown() override {
        // Null puts the real engines back, which the tests outside this fixture rely on.
        host_display_install_ops(nullptr);
        host_display_reset();
        host_run_options() = RunOptions();
        // The boot point is global CPU state; a value left set could hold the picture at 4:3 in a
        // later test.
        cpu_set_boot_point(0);
    }
    // Returns only the calls of this one apply, so an empty place in the list means that the value
    // was not sent again.
    std::vector<std::string> apply() {
        g_calls.clear();
        host_apply_display_aspect();
        return g_calls;
    }
};
using Calls = std::vector<std::string>;
}  // namespace

TEST_F(DisplayAspect, FourThreeAppliesOnceThenNothingChanges) {
    EXPECT_EQ(apply(), Calls({"fov 1:1", "ratio 4:3", "ws 4:3 tags=0 hud=0 mode=0"}));
    EXPECT_EQ(apply(), Calls({"fov 1:1"})) << "the field of view runs every call";
}

TEST_F(DisplayAspect, WideModesByTheWidescreenSwitchAndThePassGate) {
    struct Case {
        const char* what;
        // The two ratios differ in native wide (mode 2): the geometry stays at 4:3 while the
        // widescreen engine still gets 16:9. Mode 1 sends 16:9 to both. A split with projection
        // takes mode 1 even with native_wide set, and the pass gate turns the squash into mode 0.
        bool native_wide, gated, split, projection;
        const char* ratio;
        int mode;
    };
    const Case cases[] = {
        {"16:9 widescreen on: native wide, geometry at 4:3", true, false, false, false, "ratio 4:3", 2},
        {"16:9 widescreen off: squash to 16:9", false, false, false, false, "ratio 16:9", 1},
        {"16:9 widescreen off with the pass gate: off", false, true, false, false, "ratio 4:3", 0},
        {"vertical split with projection: not wide", true, false, true, true, "ratio 16:9", 1},
        {"vertical split without projection: wide", true, false, true, false, "ratio 4:3", 2},
    };
    for (const Case& c : cases) {
        RunOptions& o = host_run_options();
        o.aspect_w = 16, o.aspect_h = 9;
        o.native_wide = c.native_wide;
        o.vertical_split = c.split, o.split_projection = c.projection;
        o.sprite_tags = true, o.sprite_anchor_addr = 0x80010000, o.hud_squash = true;
        g_gated = c.gated;
        // Ratio and widescreen calls are made only on a change; forgetting the last ones makes
        // each row show its full list, whatever the row before applied.
        host_display_forget_applied();
        EXPECT_EQ(apply(), Calls({"fov 1:1", c.ratio, "ws 16:9 tags=1 hud=1 mode=" + std::to_string(c.mode)})) << c.what;
        EXPECT_EQ(host_display_last_mode(), c.mode) << c.what;
    }
}

TEST_F(DisplayAspect, FieldOfViewRatio) {
    struct Case {
        double scale;
        const char* want;
    };
    // The scale becomes a ratio over 1000, so 1.25 gives 1000:1250. 0.0004 would be 0.4 and comes
    // out as 1, which keeps the second number from being zero. 1.0 and the unset 0.0 both give a
    // plain 1:1.
    const Case cases[] = {{1.25, "fov 1000:1250"}, {0.0004, "fov 1000:1"}, {1.0, "fov 1:1"}, {0.0, "fov 1:1"}, {2.0, "fov 1000:2000"}};
    for (const Case& c : cases) {
        host_run_options().fov_scale = c.scale;
        // The front entry is enough, because the field of view is sent first on every call here,
        // with no need to forget the applied state.
        EXPECT_EQ(apply().front(), c.want) << c.scale;
    }
}

// Before the boot point the picture is held at 4:3 (and the field of view
// still follows); once the game is entered the configured aspect applies.
TEST_F(DisplayAspect, HeldAtFourThreeUntilTheGameIsEntered) {
    RunOptions& o = host_run_options();
    o.aspect_w = 16, o.aspect_h = 9;
    o.native_wide = false;
    // The entry address and the boot point are the same, so the game counts as not yet entered
    // until the reached flag is set.
    o.entry_pc = 0x80010000;
    cpu_set_boot_point(0x80010000);
    // While held, the 4:3 calls come before the field of view, the reverse of the normal order.
    // The second apply below shows that the hold too is sent only once.
    EXPECT_EQ(apply(), Calls({"ratio 4:3", "ws 4:3 tags=0 hud=0 mode=0", "fov 1:1"}));
    EXPECT_TRUE(host_display_waits_for_game_entry());
    EXPECT_EQ(apply(), Calls({"fov 1:1"}));
    EXPECT_TRUE(host_guest_before_boot_point());
    cpu_set_boot_point_reached(true);
    EXPECT_FALSE(host_guest_before_boot_point());
    // The frame pump clears the wait at game entry and applies afresh.
    host_display_set_wait_for_game_entry(false);
    // Without forgetting, the apply would compare against the values sent during the hold;
    // clearing them makes both the ratio and the widescreen call certain.
    host_display_forget_applied();
    EXPECT_EQ(apply(), Calls({"fov 1:1", "ratio 16:9", "ws 16:9 tags=0 hud=0 mode=1"}));
}

// The aspect apply reaching the real engines: a 16:9 window squashes the
// GTE by 3:4 in mode 1, or leaves it alone in native wide (mode 2); the
// sprite anchor word arrives as configured.
TEST(DisplayAspectEngines, SixteenNineReachesTheGteAndTheWidescreenEngine) {
    struct Case {
        bool native_wide;
        i32 mode, gte_num, gte_den;
    };
    // The squash is the 4:3 shape over the window's: (4/3) / (16/9) = 12/16 = 3/4. Native wide
    // widens the view instead, so its ratio stays 1:1.
    for (const Case c : {Case{false, 1, 3, 4}, Case{true, 2, 1, 1}}) {
        // No recorder here: null selects the real engines, whose state is read back below.
        host_display_install_ops(nullptr);
        host_display_reset();
        RunOptions& o = host_run_options();
        o = RunOptions();
        o.aspect_w = 16, o.aspect_h = 9;
        o.native_wide = c.native_wide;
        o.sprite_anchor_addr = 0x80012344;
        host_apply_display_aspect();
        EXPECT_EQ(ws_get_mode(), c.mode);
        EXPECT_EQ(ws_settings().sprite_anchor_addr, 0x80012344u);
        i32 num = 0, den = 0;
        gte_get_widescreen_squash(&num, &den);
        EXPECT_EQ(num, c.gte_num) << c.mode;
        EXPECT_EQ(den, c.gte_den) << c.mode;
    }
    host_run_options() = RunOptions();
    host_display_reset();
    // The engines keep their state between tests, so both are put back to 4:3 by hand; resetting
    // the host's side does not cover them.
    ws_configure(4, 3, 0, false, 0);
    gte_set_widescreen_aspect(4, 3);
}

TEST(PresentRect, LogicalUnits) {
    struct Case {
        const char* what;
        PresentRectInput in;
        PresentRect want;
    };
    // At scale 1 the height is 480 units, two per line: 224 lines make 448, with (480 - 448) / 2 =
    // 16 above. At scale 2 it is 960, so a 4:3 picture is 1280 wide and starts at (1706 - 1280) /
    // 2 = 213. A wide picture ignores the line count and fills the height even with 224 lines.
    const Case cases[] = {
        {"224 lines kept at 4:3 are 448 lines high, centred", {1, 640, true, 224, 0, 0, 4, 3, 0, 0, false}, {0, 16, 640, 448}},
        {"240 lines fill the height", {1, 640, true, 240, 0, 0, 4, 3, 0, 0, false}, {0, 0, 640, 480}},
        {"a keep-4:3 picture centred in a 16:9 present width", {2, 1706, true, 240, 0, 0, 16, 9, 0, 0, false}, {213, 0, 1280, 960}},
        {"a wide picture takes the present width", {1, 853, false, 224, 0, 0, 16, 9, 0, 0, false}, {0, 0, 853, 480}},
    };
    for (const Case& c : cases) {
        const PresentRect r = host_present_logical_rect(c.in);
        EXPECT_EQ(r.x, c.want.x) << c.what;
        EXPECT_EQ(r.y, c.want.y) << c.what;
        EXPECT_EQ(r.w, c.want.w) << c.what;
        EXPECT_EQ(r.h, c.want.h) << c.what;
    }
}

TEST(PresentRect, OutputPixels) {
    struct Case {
        const char* what;
        PresentRectInput in;
        PresentRect want;
    };
    // The largest rectangle of the aspect is centred in the output. An override wins over the
    // display aspect: 1080 * 21 / 9 = 2520, leaving 40 pixels, 20 on each side. Keep-4:3 gives
    // 1080 * 4 / 3 = 1440 on a 1920 output. 120 lines take half of 480 and start at 120, while 224
    // lines fill the height here, unlike in logical units. Fill ignores both aspect and line
    // count.
    const Case cases[] = {
        {"21:9 on 2560 x 1080: 2520 wide, 20 pixels each side", {1, 640, false, 240, 2560, 1080, 16, 9, 21, 9, false}, {20, 0, 2520, 1080}},
        {"4:3 on 1920 x 1080: pillar-boxed", {1, 640, true, 240, 1920, 1080, 16, 9, 0, 0, false}, {240, 0, 1440, 1080}},
        {"16:9 on a 4:3 output: letter-boxed", {1, 853, false, 240, 1024, 768, 16, 9, 0, 0, false}, {0, 96, 1024, 576}},
        {"fill takes the whole output", {1, 640, true, 100, 1920, 1080, 4, 3, 0, 0, true}, {0, 0, 1920, 1080}},
        {"a short keep-4:3 picture keeps its proportion", {1, 640, true, 120, 640, 480, 4, 3, 0, 0, false}, {0, 120, 640, 240}},
        {"224 lines here fill the height", {1, 640, true, 224, 640, 480, 4, 3, 0, 0, false}, {0, 0, 640, 480}},
        {"no aspect: the whole output", {1, 640, false, 240, 800, 600, 0, 0, 0, 0, false}, {0, 0, 800, 600}},
    };
    for (const Case& c : cases) {
        const PresentRect r = host_present_output_rect(c.in);
        EXPECT_EQ(r.x, c.want.x) << c.what;
        EXPECT_EQ(r.y, c.want.y) << c.what;
        EXPECT_EQ(r.w, c.want.w) << c.what;
        EXPECT_EQ(r.h, c.want.h) << c.what;
    }
}

// Each present reads the overrides anew: a menu's change shows on the next
// frame, without a restart.
TEST(PresentRect, OutputOverridesFollowTheEnvironmentAtEveryCall) {
    struct Case {
        const char *aspect, *fill;
        i32 w, h;
        bool filled;
    };
    // "4:3" comes back as 0:0, the same as no override, and only "1" of the values tried here
    // switches fill on; "yes" does not.
    const Case cases[] = {{"21:9", "", 21, 9, false}, {"16:9", "1", 16, 9, true}, {"4:3", "0", 0, 0, false}, {"", "yes", 0, 0, false}};
    for (const Case& c : cases) {
        env_set("PS1_OSTRAND_OUTPUT_ASPECT", c.aspect);
        env_set("PS1_OSTRAND_FILL_SCREEN", c.fill);
        // Starting from -1 tells a written 0 from an output that was left untouched.
        i32 w = -1, h = -1;
        bool fill = false;
        host_present_output_overrides(&w, &h, &fill);
        EXPECT_EQ(w, c.w) << c.aspect;
        EXPECT_EQ(h, c.h) << c.aspect;
        EXPECT_EQ(fill, c.filled) << c.fill;
    }
    // The variables belong to the whole process, so they are removed to keep later tests free of
    // overrides.
    env_unset("PS1_OSTRAND_OUTPUT_ASPECT");
    env_unset("PS1_OSTRAND_FILL_SCREEN");
}

// At scale 6 the software present lays out 2880 logical lines, a 3840 x 3456
// texture and a staging buffer of 16 x 368,640 pixels; without a window the
// set-up fails and can be retried.
TEST(SoftwarePresentSetUp, SizesFollowTheScale) {
    host_run_options() = RunOptions();
    host_display_reset();
    EXPECT_EQ(host_sw_present_prepare(), -1) << "no window";
    // The dummy driver lets the test run without a display; the hint has to be set before the
    // video subsystem starts.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* w = SDL_CreateWindow("setup", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
    ASSERT_NE(w, nullptr);
    host_set_game_window(w);
    host_run_options().requested_scale = 6;
    ASSERT_EQ(host_sw_present_prepare(), 0);
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(host_present_renderer(), &lw, &lh);
    // 640 * 6 = 3840 units wide and 480 * 6 = 2880 high; the texture below is taller, at 576 * 6 =
    // 3456.
    EXPECT_EQ(lw, 3840);
    EXPECT_EQ(lh, 2880);
    EXPECT_EQ(host_present_width(), 3840);
    i32 tw = 0, th = 0;
    host_present_texture_size(&tw, &th);
    EXPECT_EQ(tw, 3840);
    EXPECT_EQ(th, 3456);
    EXPECT_EQ(host_staging_buffer_pixels(), 16u * 368640u);
    EXPECT_EQ(host_sw_present_prepare(), 0) << "a second call finds everything made";
    // The order matters: the surfaces go while their window still exists, then the host drops its
    // pointer, and only then is the window destroyed and video shut down.
    host_release_present_surfaces();
    host_set_game_window(nullptr);
    SDL_DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    host_run_options() = RunOptions();
}

TEST(ScreenshotSlot, OneRequestAtATime) {
    host_display_reset();
    // Deliberately shorter than the path requested below: 16 bytes hold 15 characters and the
    // terminator, hence "/tmp/a-long-scr".
    char path[16];
    EXPECT_FALSE(host_take_screenshot_request(path, sizeof path)) << "nothing pending";
    EXPECT_TRUE(host_request_screenshot("/tmp/a-long-screenshot-name.png"));
    EXPECT_FALSE(host_request_screenshot("/tmp/b.png")) << "one is pending";
    // A null buffer or a zero size fails without using up the request, which the full-size call
    // below still finds. That call also returns the first path, so the refused second request did
    // not replace it.
    EXPECT_FALSE(host_take_screenshot_request(nullptr, 16));
    EXPECT_FALSE(host_take_screenshot_request(path, 0));
    EXPECT_TRUE(host_take_screenshot_request(path, sizeof path));
    EXPECT_STREQ(path, "/tmp/a-long-scr") << "cut to the buffer";
    EXPECT_FALSE(host_take_screenshot_request(path, sizeof path));
    // The count is compared with its value before the call, so the test does not depend on it
    // starting at zero.
    const u32 before = host_screenshot_completions();
    host_complete_screenshot(true);
    EXPECT_EQ(host_screenshot_completions(), before + 1);
    EXPECT_TRUE(host_screenshot_result());
}
