// The held frame with a real context: a plan armed at a real present takes
// the finished picture instead of the window and shows it once.
#include "present/path/present_path.h"
#include "present/path/present_renderer_hooks.h"
#include "render_gl/context/gl_api.h"
#include "present/framegen/framegen_control.h"
#include "tests/present/framegen/framegen_gl_present.h"
#include "tests/present/framegen/framegen_stream.h"
#include "tests/render_gl/gl_fixture.h"

namespace {
using namespace framegen_test;

bool g_held_after_finish = false;

// What a replayed present does: a red picture, finished as every present is.
void draw_and_finish(const i32*) {
    red_present_finish();
    g_held_after_finish = framegen_plan_view().captured;
    // The window is cleared once the picture is handed over: only the held
    // copy still has it.
    gl.ClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
}

class HeldFrame : public gl_test::GlFixture {
  protected:
    void SetUp() override {
        GlFixture::SetUp();
        ASSERT_TRUE(start());
        stream_.SetUpStream();
        g_on_replay = draw_and_finish;
    }
    void TearDown() override {
        stream_.TearDownStream();
        GlFixture::TearDown();
    }
    StreamMember stream_;
};

TEST_F(HeldFrame, AnArmedPresentIsHeldThenShownOnce) {
    env_set("PSX_FRAME_GEN_FORCE", "1");
    frame_generation(true);
    present_at(0, 0);
    present_at(0, 240);
    area(0, 0, 319, 239);
    triangle(10, 10, 50, 10, 10, 50);
    present_at(0, 0);
    EXPECT_FALSE(g_held_after_finish);   // refused (no pair): swapped as usual
    u64 real = 0;
    framegen_get_counts(nullptr, &real);
    EXPECT_EQ(real, 0u);

    area(0, 240, 319, 479);
    triangle(10, 250, 50, 250, 10, 290);
    present_at(0, 240);   // armed: held, the in-between frame shown at once
    EXPECT_TRUE(g_held_after_finish);
    EXPECT_TRUE(framegen_plan_view().captured);
    u64 generated = 0;
    framegen_get_counts(&generated, &real);
    EXPECT_EQ(generated, 1u);
    EXPECT_EQ(real, 0u);
    // Half a frame period later the held frame follows.
    g_now += (u64)(framegen_real_period() * 0.5e9);
    EXPECT_EQ(framegen_generate_frames(g_now), 0u);
    EXPECT_FALSE(framegen_plan_view().captured);
    framegen_get_counts(nullptr, &real);
    EXPECT_EQ(real, 1u);
    // The held picture reached the window.
    u8 px[4] = {};
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.ReadPixels(320, 240, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[2], 0);

    gl_present_deferred_frame();   // nothing held any more: shown once only
    framegen_get_counts(nullptr, &real);
    EXPECT_EQ(real, 1u);
    frame_generation(false);       // releases the held frame's objects
}
}  // namespace

namespace {
TEST_F(HeldFrame, ReprojectionSavesTheNewerRealImageInTurn) {
    env_set("PSX_FRAME_GEN_FORCE", "1");
    frame_generation_method(1);
    frame_generation(true);
    present_at(0, 0);
    present_at(0, 240);
    for (i32 y : {0, 240, 0}) {
        area(0, y, 319, y + 239);
        triangle(10, y + 10, 50, y + 10, 10, y + 50);
        present_at(0, y);
    }
    // Two plans armed (after the second and third frames): both slots used.
    const FramegenPlanView v = framegen_plan_view();
    EXPECT_EQ(v.saved_journal[v.saved_last], v.newer);
    EXPECT_EQ(v.saved_journal[v.saved_last ^ 1], v.older);
    frame_generation_method(0);   // back to redraw: the saved images go
    EXPECT_EQ(framegen_plan_view().saved_journal[0], -1);
    EXPECT_EQ(framegen_plan_view().saved_journal[1], -1);
    frame_generation(false);
}
}  // namespace
