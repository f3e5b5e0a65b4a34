/*
 * Runs the rendering options through host_apply_rendering_options and checks both the record it
 * leaves and the lines it prints. Each run goes through apply, which loads the process-wide
 * RunOptions, captures the output, copies the result and resets the record. Most overrides travel
 * in a StartupEnv made for that run. The precision switches are instead set in the process
 * environment, and the copy held of them must be dropped after each change.
 */
#include "app/options/frontend_mode.h"
#include "app/options/render_options.h"
#include "app/options/run_options.h"
#include "app/startup/startup_env.h"
#include "devices/pgxp_geometry.h"
#include "gpu/setup/precision_settings.h"
#include "gpu/renderer/renderer.h"
#include "platform/env.h"

#include <gtest/gtest.h>

namespace {
// A substring test: other lines and their order do not matter, so a newline inside the searched
// text is what pins the end of a line.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Applied {
    RunOptions o;
    std::string out, err;
};

// The options come by value, so the caller's record keeps its settings and can be adjusted for the
// next run. The default mode is the headless one.
Applied apply(RunOptions o, std::initializer_list<std::pair<const char*, const char*>> vars,
          FrontendMode mode = FrontendMode{true, false, false}, bool netplay = false) {
    StartupEnv env;
    for (const auto& v : vars) env.values[v.first] = v.second;
    host_run_options() = o;   // the scale computation reads the process-wide record
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    host_apply_rendering_options(&host_run_options(), env, netplay, mode);
    Applied r;
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    // The result has to be copied before the reset below, which keeps one run's options from
    // reaching the next.
    r.o = host_run_options();
    host_run_options() = RunOptions();
    return r;
}
}  // namespace

TEST(RenderOptions, BackendChoice) {
    RunOptions o;
    // Backend numbers as these cases show them: 0 is software, 1 is OpenGL and 2 is Vulkan. A
    // headless run without a hidden context uses software even when 1 is set.
    o.renderer = 1;
    Applied r = apply(o, {});
    EXPECT_TRUE(contains(r.out, "corvane: renderer backend requested: software (headless)\n")) << r.out;
    EXPECT_EQ(renderer_get_type(), RENDERER_SOFTWARE);

    o.renderer = 0;
    r = apply(o, {});
    // The newline right after "software" matters: without it the "(headless)" variant would match
    // too.
    EXPECT_TRUE(contains(r.out, "corvane: renderer backend requested: software\n")) << r.out;

    r = apply(o, {}, FrontendMode{true, true, false});
    EXPECT_TRUE(contains(r.out, "corvane: renderer backend requested: opengl (hidden context)\n")) << r.out;
    // The hidden context overrides the setting of 0, and the record is rewritten to the backend in
    // use, not just the message.
    EXPECT_EQ(r.o.renderer, 1);

    o.renderer = 2;
    r = apply(o, {}, FrontendMode{});
    EXPECT_TRUE(contains(r.out, "corvane: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using "
                                "OpenGL instead.\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "corvane: renderer backend requested: opengl\n")) << r.out;
    // A backend that was not built in falls back to OpenGL, and later code reads 1 rather than 2.
    EXPECT_EQ(r.o.renderer, 1);

    o.renderer = 0;
    o.requested_scale = 3;
    // Netplay runs at 1x whatever scale was asked for; the message still names the 3x from the
    // settings.
    r = apply(o, {}, FrontendMode{}, true);
    EXPECT_TRUE(contains(r.out, "corvane: renderer backend requested: software (netplay sim)\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "corvane: netplay sim supersampling clamped to 1x (settings 3x kept for offline)\n"))
        << r.out;
    EXPECT_TRUE(r.o.netplay_sim);
    EXPECT_FALSE(r.o.gl_present_at_scale);
}

TEST(RenderOptions, ScaleAndResolution) {
    RunOptions o;
    o.renderer = 0;
    o.requested_scale = 6;
    Applied r = apply(o, {});
    EXPECT_TRUE(contains(r.out, "corvane: supersampling 6x clamped to 4x (software maximum)\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "corvane: supersampling 4x (antialiasing on, texture filter nearest)\n")) << r.out;

    o.requested_scale = 1;
    // 1080 lines times 1.5 is 1620, and 1620 / 240 is 6.75, which rounds up to 7. The software
    // maximum then brings it down to 4.
    r = apply(o, {{"PSX_INTERNAL_RESOLUTION", "1080p"}, {"PSX_SUPERSAMPLE", "1.5"}});
    EXPECT_TRUE(contains(r.out, "corvane: supersample 1.5x on the internal-resolution target\n")) << r.out;
    EXPECT_EQ(r.o.env_internal_resolution, 1080);
    EXPECT_EQ(r.o.supersample, 1500);
    EXPECT_TRUE(contains(r.out, "corvane: internal resolution 1080p (reference 240 lines): 4x requested\n")) << r.out;

    // 8641 and 4.01 lie just past their upper limits of 8640 and 4.0. Refused values are not
    // clamped: the resolution stays unset at 0 and the factor at 1000, which means 1x in
    // thousandths.
    r = apply(o, {{"PSX_INTERNAL_RESOLUTION", "8641"}, {"PSX_SUPERSAMPLE", "4.01"}, {"PSX_DYNRES_MIN", "huge"}});
    EXPECT_TRUE(contains(r.out, "corvane: PSX_INTERNAL_RESOLUTION=8641 not understood (native, 720p, 1080p, 1440p, 4k, "
                                "5k, 8k, display, or lines)\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "corvane: PSX_SUPERSAMPLE=4.01 not understood (1.0..4.0)\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "corvane: PSX_DYNRES_MIN=huge not understood")) << r.out;
    EXPECT_EQ(r.o.env_internal_resolution, 0);
    EXPECT_EQ(r.o.supersample, 1000);
    // The search is case-sensitive, so the refusal naming PSX_INTERNAL_RESOLUTION does not match;
    // a status line for a resolution would.
    EXPECT_FALSE(contains(r.out, "internal resolution"));

    // -1 stands for the display's height. That is unknown before the window opens, so the line
    // gives no scale.
    o.internal_resolution = -1;
    r = apply(o, {{"PSX_DYNRES", "1"}, {"PSX_DYNRES_MIN", "720"}});
    EXPECT_TRUE(contains(r.out, "corvane: internal resolution Match display (reference 240 lines): measured when the game "
                                "window opens\n"))
        << r.out;
    EXPECT_EQ(r.o.dynamic_resolution_request, 1);
    EXPECT_EQ(r.o.env_dynamic_resolution_min, 720);
    // A height without a preset name is printed as a line count: 900 / 240 is 3.75, rounded up to
    // 4.
    o.internal_resolution = 900;
    r = apply(o, {});
    EXPECT_TRUE(contains(r.out, "corvane: internal resolution 900 lines (reference 240 lines): 4x requested\n")) << r.out;
}

TEST(RenderOptions, EnvironmentOverrides) {
    RunOptions o;
    // Values that differ from what the variables ask for, so that keeping a setting and replacing
    // it can be told apart.
    o.antialiasing_mode = 1;
    o.frame_generation_method = 1;
    o.scanline_strength = 0.5;
    Applied r = apply(o, {{"PSX_AA_MODE", "FXAA"}, {"PSX_PRESENT_THREAD_SLOTS", "0"}, {"PSX_RENDER_THREAD_FRAMES", "-1"},
                      {"PSX_SCANLINE_STRENGTH", "1.5"}, {"PSX_FRAME_GEN_METHOD", ""}, {"PSX_RENDER_THREAD", "1"},
                      {"PSX_PRESENT_THREAD", "0"}, {"PSX_TEXTURE_FILTER", "1"}});
    EXPECT_TRUE(contains(r.out, "corvane: PSX_AA_MODE=FXAA not understood (off, fxaa, fxaa_hq)\n")) << r.out;
    // Mode names must be in lower case, unlike the resolution presets, so "FXAA" leaves the
    // setting at 1.
    EXPECT_EQ(r.o.antialiasing_mode, 1);
    // A count of 0 slots ends as 3 and -1 frames as 2, so neither unusable number reaches the
    // record.
    EXPECT_EQ(r.o.present_thread_slots, 3);
    EXPECT_EQ(r.o.render_frames_in_flight, 2);
    // 1.5 is refused and the setting kept; clamping would have given 1.0.
    EXPECT_EQ(r.o.scanline_strength, 0.5);
    EXPECT_EQ(r.o.frame_generation_method, 1);
    EXPECT_EQ(r.err, "");   // an empty method is no change and no message
    EXPECT_TRUE(r.o.render_thread);
    EXPECT_FALSE(r.o.present_thread);
    EXPECT_EQ(r.o.texture_filter, 1);
    EXPECT_TRUE(contains(r.out, "corvane: supersampling 1x (antialiasing on, texture filter bilinear)\n")) << r.out;

    r = apply(o, {{"PSX_AA_MODE", "fxaa_hq"}, {"PSX_PRESENT_THREAD_SLOTS", "4"}, {"PSX_RENDER_THREAD_FRAMES", "5"},
                  {"PSX_SCANLINE_STRENGTH", "0.3"}, {"PSX_FRAME_GEN_METHOD", "sideways"}, {"PSX_PGXP_SEAM", "2"},
                  {"PSX_DITHERING", "0"}, {"PSX_ACCURATE_BLENDING", "0"}, {"PSX_PGXP_DEPTH_THRESHOLD", "512.5"}});
    EXPECT_EQ(r.o.antialiasing_mode, 2);
    EXPECT_EQ(r.o.present_thread_slots, 4);
    EXPECT_EQ(r.o.render_frames_in_flight, 5);
    // Exact equality holds only while the value stays in double precision: 0.3 rounded to a float
    // is a different number.
    EXPECT_EQ(r.o.scanline_strength, 0.3);
    // This message goes to stderr, while the other refusals in this test are looked for on stdout.
    EXPECT_EQ(r.err, "corvane: PSX_FRAME_GEN_METHOD=sideways ignored (redraw|reprojection)\n");
    EXPECT_EQ(r.o.pgxp_seam, 2);
    EXPECT_EQ(r.o.dithering, 0);
    EXPECT_FALSE(r.o.accurate_blending);
    EXPECT_EQ(r.o.pgxp_depth_threshold, 512.5);

    r = apply(o, {{"PSX_FRAME_GEN_METHOD", "redraw"}});
    // "redraw" is method 0, so a valid name does replace the 1 from the settings.
    EXPECT_EQ(r.o.frame_generation_method, 0);
}

TEST(RenderOptions, PrecisionAndSummaryLines) {
    RunOptions o;
    o.geometry_correction = true;
    Applied r = apply(o, {});
    EXPECT_TRUE(contains(r.out, "OSTRAND_PRECISION geometry=1 perspective=0 cpu_tracking=0 culling=0\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "corvane: geometry correction on, perspective texturing off (needs [video] supersampling "
                                ">= 2 to be visible)\n"))
        << r.out;
    o.pgxp_mod_only = true;   // the settings' own choices count for nothing
    r = apply(o, {});
    EXPECT_TRUE(contains(r.out, "OSTRAND_PRECISION geometry=0 perspective=0 cpu_tracking=0 culling=0\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "geometry correction"));

    RunOptions plain;
    r = apply(plain, {});
    EXPECT_FALSE(contains(r.out, "widescreen")) << r.out;   // 4:3
    EXPECT_FALSE(contains(r.out, "screen-colour model"));
    plain.aspect_w = 16;
    plain.aspect_h = 9;
    // With native wide off, the picture is widened by squashing and stretching, and the HUD switch
    // adds its own part to the same line.
    plain.native_wide = false;
    plain.hud_squash = true;
    plain.screen_model = 2;
    r = apply(plain, {});
    EXPECT_TRUE(contains(r.out, "corvane: widescreen 16:9 (GTE X-squash + stretched present + HUD squash; engages at game "
                                "entry)\n"))
        << r.out;
    EXPECT_TRUE(r.o.widescreen_configured);
    EXPECT_TRUE(contains(r.out, "corvane: screen-colour model composite\n")) << r.out;
}

namespace {
// Refuses every request, which stands for a machine that cannot supply the precision table's
// memory.
void* no_table(size_t, size_t) { return nullptr; }
}  // namespace

// The precision status line shows what is in force: the environment over
// the settings, and geometry correction off when its table cannot be had.
TEST(RenderOptions, PrecisionLineShowsTheSwitchesInForce) {
    RunOptions o;
    o.geometry_correction = true;
    o.perspective_texturing = true;
    env_set("PSX_PERSPECTIVE_TEXTURING", "0");
    env_set("PSX_PGXP_CULLING", "1");
    // Must follow the two changes above, or the next run could work with switches read earlier in
    // the process.
    pgxp_forget_precision_environment();
    Applied r = apply(o, {});
    EXPECT_TRUE(contains(r.out, "OSTRAND_PRECISION geometry=1 perspective=0 cpu_tracking=0 culling=1\n")) << r.out;
    EXPECT_FALSE(r.o.perspective_texturing);

    pgxp_set_table_allocator(no_table);
    r = apply(o, {});
    // Culling falls to 0 as well, although the environment still asks for it: without the table no
    // precision switch stays on.
    EXPECT_TRUE(contains(r.out, "OSTRAND_PRECISION geometry=0 perspective=0 cpu_tracking=0 culling=0\n")) << r.out;
    EXPECT_FALSE(r.o.geometry_correction);
    EXPECT_FALSE(contains(r.out, "geometry correction on")) << r.out;

    pgxp_set_table_allocator(nullptr);
    env_unset("PSX_PERSPECTIVE_TEXTURING");
    env_unset("PSX_PGXP_CULLING");
    pgxp_forget_precision_environment();
    // One more run with default options, after the allocator and environment are restored, so that
    // later tests do not start with this test's precision state.
    apply(RunOptions(), {});
}
