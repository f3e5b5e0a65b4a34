// The host's face of the level switch on a real OpenGL context: switching
// dynamic resolution on before and after start-up, the ceiling it reports,
// level requests clamped to 1..ceiling, switching off returning to the
// ceiling after the next display present, and the present-cost counters
// that grow only while dynamic resolution is on.
#include "present/dynres/dynres.h"
#include "present/host/present_host.h"
#include "present/path/present_renderer_hooks.h"
#include "present/present_frame.h"
#include "present/present_setup.h"
#include "present/settings/present_settings.h"
#include "render_gl/surfaces/gl_dynres.h"
#include "tests/render_gl/gl_compare.h"

using namespace gl_test;

namespace {
class DynresLevel : public GlCompareFixture {
  protected:
    void SetUp() override {
        present_settings_reset();
        present_install_renderer_hooks();
        GlCompareFixture::SetUp();
    }
    void TearDown() override {
        set_dynamic_resolution(0);
        GlCompareFixture::TearDown();
        present_settings_reset();
    }
    // The pipeline at `scale` with the GPU on it and a 320x240 display.
    bool start_at(i32 scale) {
        const bool ok = start_opengl(scale);
        for (u32 w : {0x03000000u, 0x05000000u, 0x06C60260u, 0x07040010u, 0x08000001u}) gpu_write_gp1(w);
        return ok;
    }
    // A drawn display present (a new rectangle each time, never skipped),
    // its log line kept out of the output.
    void show() {
        static i32 x = 0;
        x = (x + 8) % 512;
        testing::internal::CaptureStdout();
        present_oversize(x, 0, 320, 240, 0, true);
        testing::internal::GetCapturedStdout();
    }
    DynresSwitchStats stats() {
        DynresSwitchStats s{};
        dynres_get_switch_stats(&s);
        return s;
    }
};
}  // namespace

TEST_F(DynresLevel, RequestsAreClampedAndSwitchingOffReturnsToTheCeiling) {
    // Before start-up only the switch is stored.
    EXPECT_EQ(set_dynamic_resolution(1), 1);
    EXPECT_EQ(dynres_get_level(), 0);
    EXPECT_EQ(dynres_request_level(2), 0);
    ASSERT_TRUE(start_at(4));
    EXPECT_EQ(dynres_get_level(), 4);
    EXPECT_EQ(set_dynamic_resolution(1), 4);   // already on

    const struct {
        i32 request, level;
    } cases[] = {{9, 4}, {2, 2}, {2, 2}, {0, 1}, {-5, 1}, {3, 3}, {4, 4}, {2, 2}};
    u64 steps = 0;
    i32 level = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(dynres_request_level(c.request), 1);
        steps += c.level != level;
        level = c.level;
        const DynresSwitchStats s = stats();
        EXPECT_EQ(s.level, level);
        EXPECT_EQ(s.ceiling, 4);
        EXPECT_EQ(s.pending, 0);
        EXPECT_EQ(s.steps, steps);
        EXPECT_EQ(s.refused, 0u);
    }
    EXPECT_EQ(stats().last_to, 2u);

    // Off at level 2: the next display present goes back to 4.
    EXPECT_EQ(set_dynamic_resolution(0), 4);
    EXPECT_EQ(dynres_get_level(), 0);
    EXPECT_EQ(stats().ceiling, 0);
    EXPECT_EQ(stats().pending, 4);
    EXPECT_EQ(stats().level, 2);
    show();
    EXPECT_EQ(stats().level, 4);
    EXPECT_EQ(stats().pending, 0);
    EXPECT_EQ(gl_get_scale(), 4u);
}

TEST_F(DynresLevel, OffAtStartUpItCanBeSwitchedOnLater) {
    set_dynamic_resolution(0);
    ASSERT_TRUE(start_at(3));
    EXPECT_EQ(dynres_get_level(), 0);
    EXPECT_EQ(dynres_request_level(1), 0);
    EXPECT_EQ(stats().level, 3);
    EXPECT_EQ(stats().ceiling, 0);
    EXPECT_EQ(set_dynamic_resolution(0), 0);   // off with no ceiling: nothing pending
    EXPECT_EQ(stats().pending, 0);
    EXPECT_EQ(set_dynamic_resolution(1), 3);
    EXPECT_EQ(dynres_get_level(), 3);
    EXPECT_EQ(dynres_request_level(1), 1);
    EXPECT_EQ(stats().level, 1);
    // At 1x nothing can switch.
    ASSERT_TRUE(start_at(1));
    EXPECT_EQ(dynres_get_level(), 0);
    EXPECT_EQ(set_dynamic_resolution(1), 0);
}

TEST_F(DynresLevel, PresentTimingGrowsOnlyWhileOn) {
    set_dynamic_resolution(0);
    ASSERT_TRUE(start_at(2));
    DynresPresentTiming before{}, after{};
    dynres_get_present_timing(&before);
    for (int i = 0; i < 3; ++i) show();
    dynres_get_present_timing(&after);
    EXPECT_EQ(after.swap_ticks, before.swap_ticks);
    set_dynamic_resolution(1);
    for (int i = 0; i < 3; ++i) show();
    dynres_get_present_timing(&after);
    EXPECT_GT(after.swap_ticks, before.swap_ticks);
    dynres_get_present_timing(nullptr);
    dynres_get_switch_stats(nullptr);
}
