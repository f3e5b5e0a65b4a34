// Temporal blending on a real OpenGL context with the pump on a fake clock
// (each read moves it on 10 microseconds, each sleep by what it asked for,
// and every sleep request is recorded), so nothing waits for real time:
// the blended presents of each capture interval at their ticks with rising
// weights, each window picture against the mix of the two captures; a
// capture rate above the present rate; a new display size; the cadence
// line; suspension, present_hold_last and the skip test while blending;
// blend modes 1 and 2; the capture size in high-resolution-window mode;
// the suspension recorded in render-thread mode, which is not entered
// while blending is on; the wide present captured as a wide image.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "gpu/commands/gpu_regs.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_state.h"
#include "platform/env.h"
#include "present/blend/blend_internal.h"
#include "present/blend/present_blend.h"
#include "present/path/present_renderer_hooks.h"
#include "present/present_frame.h"
#include "present/present_setup.h"
#include "present/settings/present_settings.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/gl_frame.h"
#include "render_gl/ring/gl_executor.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/surfaces/gl_dynres.h"
#include "render_gl/wide/gl_wide.h"
#include "tests/render_gl/draw/gl_color_scene.h"
#include "tests/render_gl/gl_compare.h"
#include "tests/render_gl/wide/gl_wide_scene.h"

using namespace gl_test;

namespace {
constexpr u64 k_hz = 1000000000;   // the fake clock counts nanoseconds
constexpr u64 k_read_step = 10000;
constexpr double k_present_period = 1e9 / 144.0;

struct Rgb {
    i32 c[3];
};

// The fake clock and what the pump asked of it.
struct Fake {
    u64 t;
    std::vector<u32> sleeps;
} s_fake;
u64 fake_now() { return s_fake.t += k_read_step; }
u64 fake_frequency() { return k_hz; }
void fake_sleep(u32 us) {
    s_fake.sleeps.push_back(us);
    s_fake.t += (u64)us * 1000;
}

// One blend present as the observer saw it: the fake time, the weight and
// the window's colour in the upper and the lower half.
struct Seen {
    u64 t;
    float alpha;
    Rgb top, bottom;
};
std::vector<Seen> s_seen;
i32 s_window_w = 640, s_window_h = 480;

Rgb window_pixel(i32 x, i32 y) {
    u8 p[4] = {};
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {{p[0], p[1], p[2]}};
}
// Window rows count from the bottom: the upper half first.
Rgb window_top() { return window_pixel(s_window_w / 2, s_window_h * 3 / 4); }
Rgb window_bottom() { return window_pixel(s_window_w / 2, s_window_h / 4); }
void observe(float alpha) { s_seen.push_back({s_fake.t, alpha, window_top(), window_bottom()}); }

// The VRAM surface's colour at a VRAM pixel (at 1x in the window mode).
Rgb surface_pixel(i32 x, i32 y) {
    gl_flush_batches();
    u8 p[4] = {};
    const i32 e = gl_scale.surface_scale;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, gl_surfaces.vram_fbo);
    gl.ReadPixels(x * e, y * e, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return {{p[0], p[1], p[2]}};
}

testing::AssertionResult near(const Rgb& got, const Rgb& want, i32 tolerance = 2) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(got.c[c] - want.c[c]) > tolerance)
            return testing::AssertionFailure() << "got " << got.c[0] << "," << got.c[1] << "," << got.c[2]
                                               << ", want " << want.c[0] << "," << want.c[1] << "," << want.c[2];
    return testing::AssertionSuccess();
}
Rgb mix(const Rgb& a, const Rgb& b, double alpha) {
    Rgb m{};
    for (int c = 0; c < 3; ++c) m.c[c] = (i32)std::lround(a.c[c] + (b.c[c] - a.c[c]) * alpha);
    return m;
}

// A picture of two halves: its colours on the surface.
struct Frame {
    Rgb top, bottom;
};
Frame draw_frame(i32 k, i32 w = 320, i32 h = 240) {
    rect(bgr((u32)(k * 5 + 3) % 32, (u32)(31 - k * 3 % 32), (u32)(k * 11) % 32), 0, 0, w, h / 2);
    rect(bgr((u32)(k * 7) % 32, (u32)(k * 13 + 9) % 32, (u32)(31 - k * 2 % 32)), 0, h / 2, w, h - h / 2);
    return {surface_pixel(w / 2, h / 4), surface_pixel(w / 2, h * 3 / 4)};
}

class BlendGl : public GlCompareFixture {
  protected:
    void SetUp() override {
        env_unset("PS1_OSTRAND_OUTPUT_ASPECT");
        env_unset("PS1_OSTRAND_FILL_SCREEN");
        env_unset("PSX_GL_INTERP_DIAG");
        present_settings_reset();
        present_install_renderer_hooks();
        s_fake = Fake{1000000000, {}};
        s_seen.clear();
        static const PresentBlendClock fake = {fake_now, fake_frequency, fake_sleep};
        present_blend_set_clock(&fake);
        present_blend_set_observer(observe);
        s_window_w = 640, s_window_h = 480;
        GlCompareFixture::SetUp();
    }
    void TearDown() override {
        quiet([] { set_interpolation(0, 0.0, 0.0, 59.94, 0); });
        present_set_blend_suspended(false);
        present_blend_set_observer(nullptr);
        present_blend_set_clock(nullptr);
        GlCompareFixture::TearDown();
        runtime_switches = RuntimeSwitches{};
        env_unset("PSX_GL_INTERP_DIAG");
        present_settings_reset();
    }
    // Runs f with standard output captured; answers the output.
    template <typename F>
    static std::string quiet(F f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
    void window(i32 w, i32 h) {
        SDL_DestroyWindow(window_);
        window_ = SDL_CreateWindow("corvane blend test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        s_window_w = w, s_window_h = h;
    }
    // The pipeline at `scale` with blending on at 59.94 captures and 144
    // presents per second in `mode`.
    void start_blending(i32 scale = 1, i32 mode = 0) {
        ASSERT_TRUE(start_opengl(scale));
        whole_area();
        quiet([mode] { set_interpolation(1, 60.0, 144.0, 59.94, mode); });
        ASSERT_TRUE(present_blend_active());
    }
    // A display present of (0, 0, w, h) at 4:3, its log line kept out.
    void show(i32 w = 320, i32 h = 240, i32 linear = 0) {
        quiet([&] { present_oversize(0, 0, w, h, linear, true); });
    }
    static u64 captures() { return present_blend_counts().captures; }
    static u64 presents() { return present_blend_counts().presents; }
};
}  // namespace

TEST_F(BlendGl, EachCaptureIsFollowedByTwoOrThreeBlendsOfTheTwoCapturesAtTheirTicks) {
    start_blending();
    std::vector<Frame> frames;
    std::vector<u64> ticks;
    for (i32 k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        frames.push_back(draw_frame(k));
        const Frame& curr = frames.back();
        const Frame& prev = frames[k > 0 ? k - 1 : 0];   // the first capture blends with itself
        s_seen.clear();
        s_fake.sleeps.clear();
        const u64 before = captures();
        show();
        EXPECT_EQ(captures(), before + 1);
        ASSERT_GE(s_seen.size(), 2u);
        ASSERT_LE(s_seen.size(), 3u);
        EXPECT_LE(s_seen.front().alpha, 0.42f);
        EXPECT_GE(s_seen.back().alpha, 0.58f);
        for (size_t i = 0; i < s_seen.size(); ++i) {
            SCOPED_TRACE(i);
            const Seen& s = s_seen[i];
            if (i) {
                EXPECT_GT(s.alpha, s_seen[i - 1].alpha);
            }
            EXPECT_TRUE(near(s.top, mix(prev.top, curr.top, s.alpha)));
            EXPECT_TRUE(near(s.bottom, mix(prev.bottom, curr.bottom, s.alpha)));
            ticks.push_back(s.t);
        }
        // Back only at the interval's end; every sleep woke 200 us early
        // from a wait of at least 301 us.
        EXPECT_GE(s_fake.t, present_blend_cadence_deadline(&blend_state().cadence));
        EXPECT_FALSE(s_fake.sleeps.empty());
        for (u32 us : s_fake.sleeps) EXPECT_GE(us, 101u);
    }
    for (size_t i = 1; i < ticks.size(); ++i) EXPECT_NEAR((double)(ticks[i] - ticks[i - 1]), k_present_period, 3e4);
}

TEST_F(BlendGl, ACaptureRateAboveThePresentRateCapturesButPresentsNothing) {
    start_blending();
    draw_frame(0);
    show();
    blend_state().guest_hz = 200.0;   // what set_interpolation never allows
    s_seen.clear();
    s_fake.sleeps.clear();
    const u64 t = s_fake.t, before = captures();
    show();
    EXPECT_EQ(captures(), before + 1);
    EXPECT_TRUE(s_seen.empty());
    EXPECT_TRUE(s_fake.sleeps.empty());
    EXPECT_LT(s_fake.t - t, 1000000u) << "no wait for an interval";
}

TEST_F(BlendGl, ANewDisplaySizeStartsOverWithOneCapture) {
    start_blending();
    draw_frame(0);
    show();
    draw_frame(1);
    show();
    EXPECT_EQ(blend_state().sources, 2);
    EXPECT_EQ(blend_state().image_width, 320);
    const Frame wide = draw_frame(2, 512, 240);
    s_seen.clear();
    show(512, 240);
    EXPECT_EQ(blend_state().sources, 1);
    EXPECT_EQ(blend_state().image_width, 512);
    ASSERT_FALSE(s_seen.empty());
    for (const Seen& s : s_seen) {
        EXPECT_TRUE(near(s.top, wide.top)) << "the new capture alone";
        EXPECT_TRUE(near(s.bottom, wide.bottom));
    }
}

TEST_F(BlendGl, SuspendedPresentsAreNotBlendedAndNeverSkippedWhileBlending) {
    start_blending();
    draw_frame(0);
    show();
    PresentProbeCounters probe{};
    present_probe_take(&probe);
    show();   // the same picture again: captured, not skipped
    present_probe_take(&probe);
    EXPECT_EQ(probe.skip, 0u);
    EXPECT_EQ(blend_state().sources, 2);

    const u64 c = captures(), p = presents();
    present_set_blend_suspended(true);
    EXPECT_EQ(blend_state().sources, 0) << "the suspension forgot the captures";
    EXPECT_FALSE(present_blend_active());
    const Frame f = draw_frame(3);
    show();
    EXPECT_EQ(captures(), c);
    EXPECT_EQ(presents(), p);
    EXPECT_TRUE(near(window_top(), f.top)) << "drawn as is";
    present_set_blend_suspended(false);
    EXPECT_TRUE(present_blend_active());
}

TEST_F(BlendGl, HoldLastShowsTheStoredSourceImage) {
    start_blending();
    draw_frame(0);
    show();
    const Frame f = draw_frame(1);
    show();
    EXPECT_EQ(present_path_memory().last_kind, 2);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.ClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    present_set_blend_suspended(true);   // as the host's repeat of the last frame does
    EXPECT_EQ(present_hold_last(), 1);
    EXPECT_TRUE(near(window_top(), f.top));
    EXPECT_TRUE(near(window_bottom(), f.bottom));
}

TEST_F(BlendGl, ModeTwoShowsTheNewestCaptureAndModeOneSnapsLargeChanges) {
    start_blending(1, 2);
    for (i32 k = 0; k < 3; ++k) {
        const Frame f = draw_frame(k);
        s_seen.clear();
        show();
        ASSERT_FALSE(s_seen.empty());
        for (const Seen& s : s_seen) {
            EXPECT_EQ(s.alpha, 1.0f);
            EXPECT_TRUE(near(s.top, f.top));
            EXPECT_TRUE(near(s.bottom, f.bottom));
        }
    }

    // Two captures: the upper half from black to white (a large change),
    // the lower half one 5-bit step of grey (a small one).
    quiet([] { set_interpolation(1, 60.0, 144.0, 59.94, 1); });
    rect(bgr(0, 0, 0), 0, 0, 320, 120);
    rect(bgr(12, 12, 12), 0, 120, 320, 120);
    const Frame a = {surface_pixel(160, 60), surface_pixel(160, 180)};
    show();
    rect(bgr(31, 31, 31), 0, 0, 320, 120);
    rect(bgr(13, 13, 13), 0, 120, 320, 120);
    const Frame b = {surface_pixel(160, 60), surface_pixel(160, 180)};
    show();
    const BlendState& st = blend_state();
    ASSERT_EQ(st.sources, 2);
    const GLuint prev = blend_history_texture(st.previous_slot), curr = blend_history_texture(st.current_slot);
    for (float alpha : {0.3f, 0.7f}) {
        SCOPED_TRACE(alpha);
        quiet([&] { EXPECT_EQ(present_blend(prev, curr, alpha, 1), 1); });
        EXPECT_TRUE(near(window_top(), alpha < 0.5f ? a.top : b.top)) << "snapped to the nearer frame";
        EXPECT_TRUE(near(window_bottom(), mix(a.bottom, b.bottom, alpha))) << "mixed";
        quiet([&] { EXPECT_EQ(present_blend(prev, curr, alpha, 0), 1); });
        EXPECT_TRUE(near(window_top(), mix(a.top, b.top, alpha))) << "mode 0 mixes everything";
    }
}

TEST_F(BlendGl, TheBlendPresentRefusesUntilSomethingWasCaptured) {
    start_blending();
    const GLuint t = blend_history_texture(0);
    EXPECT_EQ(present_blend(t, t, 0.5f, 0), 0);
    draw_frame(0);
    show();
    quiet([&] { EXPECT_EQ(present_blend(t, t, 0.5f, 0), 1); });
    present_blend_reset();
    EXPECT_EQ(present_blend(t, t, 0.5f, 0), 0);
}

// The line comes every 5 seconds of the fake clock, with the rates of the
// last 5 seconds. A small window keeps the 1,500 presents cheap.
TEST_F(BlendGl, TheCadenceLineComesEveryFiveSecondsWithBothRates) {
    window(128, 96);
    env_set("PSX_GL_INTERP_DIAG", "1");
    start_blending();
    draw_frame(0, 64, 48);
    const u64 t0 = s_fake.t;
    auto run_until = [&](double seconds) {
        return quiet([&] {
            while ((double)(s_fake.t - t0) / 1e9 < seconds) present_oversize(0, 0, 64, 48, 0, true);
        });
    };
    auto lines = [](const std::string& out) {
        std::vector<std::string> found;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);)
            if (l.rfind("corvane: GL temporal-blend cadence: ", 0) == 0) found.push_back(l);
        return found;
    };
    EXPECT_TRUE(lines(run_until(4.95)).empty());
    std::vector<std::string> got = lines(run_until(5.05));
    ASSERT_EQ(got.size(), 1u);
    double captures_s = 0, presents_s = 0;
    ASSERT_EQ(std::sscanf(got[0].c_str(), "corvane: GL temporal-blend cadence: %lf captures/s, %lf presents/s",
                          &captures_s, &presents_s),
              2)
        << got[0];
    EXPECT_NEAR(captures_s, 59.94, 0.5);
    EXPECT_NEAR(presents_s, 144.0, 1.5);
    EXPECT_NE(got[0].find(" presents/s (single context)"), std::string::npos);
    EXPECT_TRUE(lines(run_until(9.95)).empty());
    EXPECT_EQ(lines(run_until(10.05)).size(), 1u);
}

// A 640x480 display at scale 4 in a 1280x960 window of the
// high-resolution-window mode: 2560x1920 source pixels, captured at the
// window's 1280x960 with the smoothing setting's filter.
TEST_F(BlendGl, TheWindowModeCapturesAtTheWindowsSize) {
    window(1280, 960);
    runtime_switches.gl_hires_window = "1";
    start_blending(4);
    ASSERT_TRUE(gl_scale.hires_window_mode);
    ASSERT_EQ(gl_scale.effective_scale, 4);
    i32 w = 0, h = 0;
    present_source_size(2560, 1920, true, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 960);
    present_source_size(640, 480, true, &w, &h);
    EXPECT_EQ(w, 640) << "a smaller source stays";
    EXPECT_EQ(h, 480);
    const Frame f = draw_frame(0, 640, 480);
    s_seen.clear();
    show(640, 480, 1);
    const BlendState& b = blend_state();
    EXPECT_EQ(b.source_width, 2560);
    EXPECT_EQ(b.source_height, 1920);
    EXPECT_EQ(b.image_width, 1280);
    EXPECT_EQ(b.image_height, 960);
    EXPECT_TRUE(b.last_linear);
    ASSERT_FALSE(s_seen.empty());
    EXPECT_TRUE(near(s_seen.back().top, f.top));
    EXPECT_TRUE(near(s_seen.back().bottom, f.bottom));
}

TEST_F(BlendGl, WithoutTheWindowModeTheSourceSizeStays) {
    ASSERT_TRUE(start_opengl(2));
    i32 w = 0, h = 0;
    present_source_size(2560, 1920, true, &w, &h);
    EXPECT_EQ(w, 2560);
    EXPECT_EQ(h, 1920);
}

// In render-thread mode each suspension is one record, replayed in order
// on the render thread; the emulation thread's state is left alone.
TEST_F(BlendGl, TheSuspensionIsRecordedInRenderThreadMode) {
    ASSERT_TRUE(start_opengl(1));
    gl_install_renderer_port();
    static std::vector<i32> replayed;
    replayed.clear();
    static const GlRingPresentHooks hooks = {[](i32 flag) { replayed.push_back(flag); }, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr};
    gl_ring_install_present_hooks(&hooks);
    ASSERT_EQ(gl_enter_render_thread_mode(2), 1);
    present_set_blend_suspended(true);
    present_set_blend_suspended(true);
    present_set_blend_suspended(false);
    gl_ring_drain();
    gl_leave_render_thread_mode();
    present_install_renderer_hooks();
    EXPECT_EQ(replayed, (std::vector<i32>{1, 1, 0}));
    EXPECT_EQ(blend_state().suspended, 0);
}

// Render-thread mode is not entered while blending is on, suspended or not.
TEST_F(BlendGl, RenderThreadModeWaitsUntilBlendingIsOff) {
    start_blending();
    gl_install_renderer_port();
    present_set_blend_suspended(true);
    EXPECT_EQ(gl_enter_render_thread_mode(2), 0);
    quiet([] { set_interpolation(0, 60.0, 0.0, 59.94, 0); });
    EXPECT_EQ(gl_enter_render_thread_mode(2), 1);
    gl_leave_render_thread_mode();
}

namespace {
u32 frame_100() { return 100; }
void no_evidence(GpuFrameEvidence* out) { *out = GpuFrameEvidence{WS_FRAME_NEVER, false, WS_FRAME_NEVER, 0}; }
bool no_mdec(u32) { return false; }
}  // namespace

// The wide present hands its picture over too: the whole native-wide
// surface (426 columns for a 320-column display at 16:9) is captured as a
// wide image and shown by the blend presents, side columns included.
TEST_F(BlendGl, TheWidePresentIsCapturedAsAWideImage) {
    static const WsFrameSources sources = {frame_100, no_evidence, no_mdec};
    ws_set_frame_sources(&sources);
    start_blending();
    native_wide();
    rect(bgr(31, 8, 0), 0, 0, 320, 120);
    rect(bgr(0, 8, 31), 0, 120, 320, 120);
    const Frame f = {surface_pixel(160, 60), surface_pixel(160, 180)};
    s_seen.clear();
    i32 answer = 0;
    quiet([&] { answer = present_oversize_wide(0, 0, 240, 0); });
    EXPECT_EQ(answer, 1);
    const BlendState& b = blend_state();
    EXPECT_EQ(b.last_kind, 1);
    EXPECT_EQ(b.image_width, gl_wide.width);
    EXPECT_EQ(b.image_height, 240);
    ASSERT_FALSE(s_seen.empty());
    EXPECT_TRUE(near(s_seen.back().top, f.top));
    EXPECT_TRUE(near(s_seen.back().bottom, f.bottom));
    EXPECT_TRUE(near(window_pixel(4, s_window_h * 3 / 4), f.top)) << "a side column";
    ws_set_full_2d(false);
    ws_configure(4, 3, 0, false, 0);
    ws_set_frame_sources(nullptr);
}

// With dynamic resolution on, the host leaves the pump's waits and the
// extra blend presents out of a frame's work: both are counted.
TEST_F(BlendGl, DynamicResolutionCountsTheWaitsAndTheBlendPresents) {
    start_blending();
    gl_dynres.enabled = 1;
    const DynresPresentTiming before = gl_dynres_present_timing();
    s_fake.sleeps.clear();
    const u64 p = presents();
    for (i32 k = 0; k < 2; ++k) {
        draw_frame(k);
        show();
    }
    const DynresPresentTiming after = gl_dynres_present_timing();
    gl_dynres.enabled = 0;
    u64 slept = 0;
    for (u32 us : s_fake.sleeps) slept += (u64)us * 1000;
    EXPECT_GE(after.first_wait_ticks - before.first_wait_ticks, slept);
    EXPECT_EQ(after.presents - before.presents, presents() - p);
    EXPECT_GT(after.present_ticks, before.present_ticks);
}
