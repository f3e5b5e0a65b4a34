// Reprojection with a real context: a synthetic 64x48 frame saved from the
// VRAM surface, warped into a target of its own with a depth buffer.
#include <vector>

#include "present/framegen/framegen_control.h"
#include "present/framegen/framegen_plan.h"
#include "present/framegen/framegen_reproject.h"
#include "present/framegen/framegen_warp.h"
#include "present/present_frame.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_objects.h"
#include "tests/present/framegen/reproject_frames.h"
#include "tests/render_gl/gl_fixture.h"

namespace {
using namespace reproject_test;

constexpr i32 W = 64, H = 48;

struct Pixel {
    u8 r, g, b, a;
};

// The picture of a real frame: every pixel tells where it was.
Pixel source_pixel(i32 x, i32 y, u8 blue) { return Pixel{(u8)(3 * x + 1), (u8)(5 * y + 1), blue, 255}; }

class Reproject : public gl_test::GlFixture {
  protected:
    // The display area's place in VRAM and the surfaces' scale.
    Reproject(i32 x0 = 0, i32 y0 = 0, i32 scale = 1) : x0_(x0), y0_(y0), s_(scale), tw_((x0 + W) * scale), th_((y0 + H) * scale) {}
    void SetUp() override {
        GlFixture::SetUp();
        gl_set_scale((u32)s_);
        ASSERT_TRUE(start());
        ASSERT_EQ(gl_scale.surface_scale, s_);
        framegen_control_reset_for_test();
        framegen_plan_reset_for_test();
        framegen_journal_reset_for_test();
        frame_generation_method(1);
        target_ = gl_create_texture(GL_RGBA8, tw_, th_, GL_RGBA, GL_UNSIGNED_BYTE);
        gl.GenRenderbuffers(1, &depth_);
        gl.BindRenderbuffer(GL_RENDERBUFFER, depth_);
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, tw_, th_);
        ASSERT_TRUE(gl_create_framebuffer(&framebuffer_, target_, depth_));
    }
    void TearDown() override {
        framegen_reproject_break_for_test(false);
        framegen_release_targets();
        gl.DeleteFramebuffers(1, &framebuffer_);
        gl.DeleteRenderbuffers(1, &depth_);
        gl.DeleteTextures(1, &target_);
        framegen_journal_reset_for_test();
        framegen_plan_reset_for_test();
        framegen_control_reset_for_test();
        GlFixture::TearDown();
    }
    // Paints the display area of the VRAM surface and saves it as `journal`'s real image.
    void save_picture(i32 journal, u8 blue) {
        std::vector<Pixel> px((size_t)W * H * s_ * s_);
        for (i32 y = 0; y < H * s_; ++y)
            for (i32 x = 0; x < W * s_; ++x) px[(size_t)y * W * s_ + x] = source_pixel(x / s_, y / s_, blue);
        gl.BindTexture(GL_TEXTURE_2D, gl_surfaces.vram_color_texture);
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, x0_ * s_, y0_ * s_, W * s_, H * s_, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        framegen_plan_save_image_for_test(journal);
    }
    // The display area of the target, one pixel per display pixel (the
    // first of each s x s block).
    std::vector<Pixel> read_target() {
        std::vector<Pixel> all((size_t)tw_ * th_), px((size_t)W * H);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        gl.ReadPixels(0, 0, tw_, th_, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
        for (i32 y = 0; y < H; ++y)
            for (i32 x = 0; x < W; ++x) px[(size_t)y * W + x] = all[(size_t)(y0_ + y) * s_ * tw_ + (x0_ + x) * s_];
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return px;
    }
    void fill_target(Pixel c) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        gl.ClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    bool reproject(double f, i32 scale = 0) {
        return framegen_reproject(framegen_journal(1), framegen_journal(0), f, framebuffer_, x0_, y0_, W, H, 0.0f,
                                  scale ? scale : s_);
    }
    // Journal 1 (the newer frame): a backdrop at depth 100 seen by `cam_`.
    void check_translation();
    FramegenJournal* newer_with_backdrop() {
        FramegenJournal* j = framegen_journal(1);
        set_display(j, x0_, y0_, W, H, s_);
        add_backdrop(j, 100.0f, cam_);
        return j;
    }
    void set_estimate(const FramegenJournal* j, const FramegenCameraResult& est) {
        const std::vector<FramegenPlacement> places = camera_placements(j);
        framegen_plan_set_estimate_for_test(est, places.data(), j->vertices.count);
    }

    const Camera cam_{32, 24, 200};
    const i32 x0_, y0_, s_, tw_, th_;
    GLuint target_ = 0, depth_ = 0, framebuffer_ = 0;
};

// The same frame at 2x, its display area at (16, 8) in VRAM.
class ReprojectScaled : public Reproject {
  protected:
    ReprojectScaled() : Reproject(16, 8, 2) {}
};

void Reproject::check_translation() {
    FramegenJournal* j = newer_with_backdrop();
    save_picture(1, 9);
    // The camera moved 8 units right between the frames; halfway, the
    // picture is 4 units (4 x 200 / 100 = 8 pixels) short of where the newer
    // frame shows it, so the scene sits 8 pixels further right... of the
    // camera: on screen everything moves 8 pixels left.
    const FramegenCameraResult est = one_view(j, 8, 0, 0);
    float R[9], T[3];
    ASSERT_TRUE(framegen_camera_pose_at(&est, 0, 0.5, R, T));
    ASSERT_FLOAT_EQ(T[0], -4.0f);
    set_estimate(j, est);
    fill_target(Pixel{0, 255, 0, 255});
    gl.Viewport(1, 2, 3, 4);
    gl.Enable(GL_BLEND);
    ASSERT_TRUE(reproject(0.5));
    GLint viewport[4] = {}, blend = 0, program = -1;
    gl.GetIntegerv(GL_VIEWPORT, viewport);
    gl.GetIntegerv(GL_BLEND, &blend);
    gl.GetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(viewport[0] + viewport[1] + viewport[2] + viewport[3], 10) << "the viewport is given back";
    EXPECT_EQ(blend, 1);
    EXPECT_EQ(program, 0);
    gl.Disable(GL_BLEND);
    const std::vector<Pixel> px = read_target();
    for (i32 y = 0; y < H; ++y) {
        for (i32 x = 0; x < W; ++x) {
            // The strip the warped picture leaves keeps the base copy.
            const Pixel want = source_pixel(x < W - 8 ? x + 8 : x, y, 9);
            const Pixel got = px[(size_t)y * W + x];
            ASSERT_EQ(got.r, want.r) << x << "," << y;
            ASSERT_EQ(got.g, want.g) << x << "," << y;
        }
    }
}

TEST_F(Reproject, PureCameraTranslationShiftsThePicture) { check_translation(); }
TEST_F(ReprojectScaled, PureCameraTranslationShiftsThePicture) { check_translation(); }

TEST_F(Reproject, WithoutTheNewerFramesImageAtThisScaleNothingIsDrawn) {
    newer_with_backdrop();
    set_estimate(framegen_journal(1), one_view(framegen_journal(1), 8, 0, 0));
    EXPECT_FALSE(reproject(0.5)) << "no image saved";
    save_picture(1, 9);
    EXPECT_FALSE(reproject(0.5, 2)) << "saved at 1x, asked at 2x";
    EXPECT_EQ(framegen_method(), 1) << "the method stays";
    EXPECT_TRUE(reproject(0.5));
}

TEST_F(Reproject, AFailedProgramBuildSwitchesToRedraw) {
    newer_with_backdrop();
    save_picture(1, 9);
    framegen_reproject_break_for_test(true);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(framegen_reproject_init());
    EXPECT_FALSE(reproject(0.5));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(framegen_method(), 0);
    framegen_reproject_break_for_test(false);
    EXPECT_TRUE(framegen_reproject_init()) << "built again on request";
}

// The frame of the kind tests, over the backdrop: a small rectangle
// (static), an unplaced 3-D triangle (not consistent with the camera) and a
// 2-D triangle that moved 12 pixels since the older frame.
struct Spots {
    i32 x, y;
};
constexpr Spots k_rigid = {20, 10}, k_static = {52, 4}, k_3d = {40, 24}, k_moved = {6, 40};

class ReprojectKinds : public Reproject {
  protected:
    void SetUp() override {
        Reproject::SetUp();
        FramegenJournal* j = newer_with_backdrop();
        add_rect(j, 50, 2, 8, 6);
        add_triangle(j, {36, 60, 36}, {20, 20, 44}, true, {90, 90, 90}, cam_);
        add_triangle(j, {4, 20, 4}, {30, 30, 46}, false, {0, 0, 0}, cam_, 0x99);
        FramegenJournal* older = framegen_journal(0);
        set_display(older, 0, 0, W, H);
        add_triangle(older, {16, 32, 16}, {30, 30, 46}, false, {0, 0, 0}, cam_, 0x99);
        save_picture(0, 200);
        save_picture(1, 9);
        est_ = one_view(j, 0, 0, 0);
        places_ = camera_placements(j);
        for (int k = 6; k < 9; ++k) places_[k] = FramegenPlacement{FRAMEGEN_PLACE_UNCHANGED, -1, 0, {}};
        framegen_plan_set_estimate_for_test(est_, places_.data(), j->vertices.count);
    }
    Pixel at(const std::vector<Pixel>& px, Spots s) { return px[(size_t)s.y * W + s.x]; }
    FramegenCameraResult est_ = {};
    std::vector<FramegenPlacement> places_;
};

TEST_F(ReprojectKinds, MovedPixelsShowTheOlderFrameUnlessNoPrevIsOn) {
    for (bool no_prev : {false, true}) {
        runtime_switches.rp_noprev = no_prev;
        framegen_reproject_release();   // the settings are read when the programs are built
        fill_target(Pixel{0, 255, 0, 255});
        ASSERT_TRUE(reproject(0.5));
        const std::vector<Pixel> px = read_target();
        EXPECT_EQ(at(px, k_moved).b, no_prev ? 9 : 200) << "no_prev " << no_prev;
        for (Spots s : {k_rigid, k_static, k_3d}) {
            EXPECT_EQ(at(px, s).b, 9) << s.x << "," << s.y;
            EXPECT_EQ(at(px, s).r, source_pixel(s.x, s.y, 9).r) << s.x << "," << s.y;
        }
    }
}

TEST_F(ReprojectKinds, WithoutViewsNothingIsWarped) {
    FramegenCameraResult none = {};
    none.verdict_ok = 0;
    framegen_plan_set_estimate_for_test(none, nullptr, 0);
    runtime_switches.rp_debug = 2;
    fill_target(Pixel{0, 255, 0, 255});
    ASSERT_TRUE(reproject(0.5));
    std::vector<Pixel> px = read_target();
    EXPECT_EQ(at(px, k_rigid).g, 255) << "the backdrop is 3-D but has no camera: the base copy";
    EXPECT_EQ(at(px, k_rigid).b, 0);
    EXPECT_EQ(at(px, k_static).b, 128) << "the rectangle is static";

    runtime_switches.rp_debug = 0;
    framegen_reproject_release();
    fill_target(Pixel{0, 255, 0, 255});
    ASSERT_TRUE(reproject(0.5));
    px = read_target();
    for (i32 y = 0; y < H; ++y)
        for (i32 x = 0; x < W; ++x) ASSERT_EQ(px[(size_t)y * W + x].r, source_pixel(x, y, 9).r) << x << "," << y;
}

TEST_F(ReprojectKinds, DebugSettingsColourCellsAndKinds) {
    runtime_switches.rp_debug = 2;
    framegen_reproject_release();
    ASSERT_TRUE(reproject(0.5));
    std::vector<Pixel> px = read_target();
    struct Want {
        Spots at;
        Pixel colour;
    };
    const Want kinds[] = {{k_rigid, {0, 0, 0, 255}},
                          {k_3d, {255, 255, 0, 255}},
                          {k_moved, {255, 0, 255, 255}},
                          {k_static, {255, 0, 128, 255}}};
    for (const Want& w : kinds) {
        const Pixel p = at(px, w.at);
        EXPECT_EQ(p.r, w.colour.r) << w.at.x << "," << w.at.y;
        EXPECT_EQ(p.g, w.colour.g) << w.at.x << "," << w.at.y;
        EXPECT_NEAR(p.b, w.colour.b, 1) << w.at.x << "," << w.at.y;
    }

    runtime_switches.rp_debug = 1;
    framegen_reproject_release();
    ASSERT_TRUE(reproject(0.5));
    px = read_target();
    // A warped cell shows where it came from: fract(position / 32), 0.5, 1.
    const Pixel p = at(px, k_rigid);
    EXPECT_NEAR(p.r, 20.5 / 32 * 255, 2);
    EXPECT_NEAR(p.g, 10.5 / 32 * 255, 2);
    EXPECT_NEAR(p.b, 128, 1);
    EXPECT_EQ(at(px, k_3d).b, 9) << "cells that are not warped keep the base copy";
}
}  // namespace
