// The generation step with a real context, on the scripted clock: the
// in-between frame of a plan is drawn and shown in the planning call and
// the held frame follows at the next deadline, or early when the fraction
// runs out or the producer stalls; a frame that cannot be drawn still uses
// up its index; drawing it leaves the real frame alone; and a plain redraw
// repaints the real picture exactly.
#include <cstring>
#include <vector>

#include "present/framegen/framegen_generate.h"
#include "present/framegen/framegen_plan_internal.h"
#include "present/framegen/framegen_redraw.h"
#include "present/framegen/framegen_surfaces.h"
#include "present/path/present_path.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/vram/gl_vram_ops.h"
#include "render_gl/wide/gl_wide.h"
#include "tests/present/framegen/framegen_gl_present.h"
#include "tests/present/framegen/framegen_stream.h"
#include "tests/render_gl/gl_compare.h"

namespace {
using namespace framegen_test;

void draw_and_finish(const i32*) { red_present_finish(); }

class Generate : public gl_test::GlCompareFixture {
  protected:
    void SetUp() override {
        GlCompareFixture::SetUp();
        ASSERT_TRUE(start_opengl(1));
        stream_.SetUpStream();
        g_on_replay = draw_and_finish;
        framegen_generate_reset_for_test();
    }
    void TearDown() override {
        frame_generation(false);
        stream_.TearDownStream();
        GlCompareFixture::TearDown();
    }
    StreamMember stream_;

    static void forced_on() {
        env_set("PSX_FRAME_GEN_FORCE", "1");
        frame_generation(true);
    }
    // A real frame of opaque triangles in the buffer at row y.
    static void frame(i32 y, i32 shift = 0) {
        area(0, y, 319, y + 239);
        run(GL_OP_SHADED_TRIANGLE, {0, y, 0x001F, 320, y, 0x03E0, 0, y + 240, 0x7C00});
        run(GL_OP_FLAT_TRIANGLE, {320, y, 320, y + 240, 0, y + 240, 0x4210});
        triangle(40 + shift, y + 30, 120 + shift, y + 40, 60 + shift, y + 150, 0x7FFF);
    }
    // Both buffers known, then two real frames: the second arms a plan
    // (`wide`: shown by a wide present).
    static void arm(bool wide = false) {
        present_at(0, 0);
        present_at(0, 240);
        frame(0);
        present_at(0, 0);
        frame(240, 8);
        if (wide) present_record(GL_OP_PRESENT_OVERSIZE_WIDE, {0, 240, 240, 0});
        else present_at(0, 240);
    }
    static u64 generated() {
        u64 g = 0;
        framegen_get_counts(&g, nullptr);
        return g;
    }
    static u64 real() {
        u64 r = 0;
        framegen_get_counts(nullptr, &r);
        return r;
    }
};

TEST_F(Generate, TheInBetweenFrameComesAtOnceAndTheHeldFrameAtTheNextDeadline) {
    forced_on();
    const u64 start = g_now;
    arm();
    ASSERT_TRUE(framegen_plan_view().active);
    EXPECT_EQ(generated(), 1u);
    EXPECT_TRUE(framegen_generate_view().drawn);
    EXPECT_DOUBLE_EQ(framegen_generate_view().fraction, 0.5);
    EXPECT_TRUE(framegen_plan_view().captured);
    const u64 half = (u64)(framegen_real_period() * 0.5e9);
    EXPECT_EQ(framegen_plan_state().deadline_ns, start + half);
    // Before the deadline nothing happens.
    g_now = start + half - 1;
    EXPECT_EQ(framegen_generate_frames(g_now), start + half);
    EXPECT_EQ(real(), 0u);
    // At it the held frame is shown and the plan ends.
    g_now = start + half;
    EXPECT_EQ(framegen_generate_frames(g_now), 0u);
    EXPECT_EQ(real(), 1u);
    EXPECT_EQ(generated(), 1u);
    EXPECT_FALSE(framegen_plan_view().active);
    EXPECT_EQ(framegen_generate_frames(g_now + half), 0u);   // no plan: nothing
}

TEST_F(Generate, TheHeldFrameComesEarlyWhenTheFractionRunsOutOrTheProducerStalls) {
    struct Case {
        const char* what;
        void (*after_arming)(u64 start);
    };
    const Case cases[] = {
        {"fraction reaches 0.985", [](u64 start) { g_now = start + (u64)(framegen_real_period() * 0.98e9); }},
        {"producer stalled", [](u64 start) {
             // Unforced again: the gate applies.
             env_unset("PSX_FRAME_GEN_FORCE");
             frame_generation(true);
             framegen_plan_state().stall_snapshot += 1;
             g_now = start + framegen_plan_state().interval_ns;
         }},
    };
    for (const Case& c : cases) {
        StreamMember::reset_all();
        framegen_generate_reset_for_test();
        forced_on();
        framegen_set_rates(240.0, 60.0);   // four presents a frame: three in-between frames
        const u64 start = g_now;
        arm();
        ASSERT_EQ(framegen_plan_view().count, 3) << c.what;
        EXPECT_EQ(generated(), 1u) << c.what;
        c.after_arming(start);
        EXPECT_EQ(framegen_generate_frames(g_now), 0u) << c.what;
        EXPECT_EQ(generated(), 1u) << c.what;   // no further in-between frame
        EXPECT_EQ(real(), 1u) << c.what;
        EXPECT_FALSE(framegen_plan_view().active) << c.what;
    }
}

TEST_F(Generate, AWideFrameWithoutItsSurfaceUsesUpItsIndexAndTheHeldFrameStillComes) {
    forced_on();
    const u64 start = g_now;
    arm(true);
    ASSERT_TRUE(framegen_plan_view().active);
    EXPECT_EQ(framegen_journal(framegen_plan_view().newer)->wide, 1);
    EXPECT_EQ(framegen_generate_view().steps, 1u);
    EXPECT_FALSE(framegen_generate_view().drawn);
    EXPECT_EQ(generated(), 0u);
    EXPECT_EQ(framegen_plan_state().next_index, 2);
    g_now = start + (u64)(framegen_real_period() * 0.5e9);
    EXPECT_EQ(framegen_generate_frames(g_now), 0u);
    EXPECT_EQ(real(), 1u);
}

// With the frame's native-wide surface in place, the wide in-between frame
// is drawn (the journals keep the surface's width) and the planner's saved
// image for reprojection spans the whole wide width.
TEST_F(Generate, AWideFrameWithItsSurfaceIsDrawn) {
    struct Case {
        const char* what;
        i32 method;
    };
    const Case cases[] = {{"redraw", 0}, {"reprojection", 1}};
    for (const Case& c : cases) {
        StreamMember::reset_all();
        framegen_generate_reset_for_test();
        gl_configure_wide_surface(426, 53);
        ASSERT_NE(gl_get_wide_surface(0), 0u) << c.what;
        forced_on();
        frame_generation_method(c.method);
        arm(true);
        ASSERT_TRUE(framegen_plan_view().active) << c.what;
        const FramegenJournal* newer = framegen_journal(framegen_plan_view().newer);
        EXPECT_EQ(newer->wide, 1) << c.what;
        EXPECT_EQ(newer->wide_width, 426) << c.what;
        EXPECT_TRUE(framegen_generate_view().drawn) << c.what;
        EXPECT_EQ(generated(), 1u) << c.what;
        if (c.method == 1) {
            FramegenSavedImage image{};
            ASSERT_TRUE(framegen_saved_image(framegen_plan_view().newer, &image)) << c.what;
            EXPECT_EQ(image.width, 426 * image.scale) << c.what;
        }
        frame_generation(false);
        gl_configure_wide_surface(0, 0);
    }
}

// What the real frame is made of besides its picture.
struct RealState {
    GlDrawState draw;
    bool gpu_newer;
    VramRect readback, raw_stale;
    std::vector<u64> tiles;
    std::vector<u16> cpu;
};
RealState real_state() {
    RealState s{gl_draw, gl_coherence.gpu_newer, gl_coherence.readback_rect, gl_coherence.raw_stale_rect,
                std::vector<u64>(gl_coherence.changed_tiles, gl_coherence.changed_tiles + 32),
                std::vector<u16>(gl_current_vram(), gl_current_vram() + 1024 * 512)};
    return s;
}
bool same_rect(const VramRect& a, const VramRect& b) {
    return a.valid == b.valid && (!a.valid || (a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1));
}

TEST_F(Generate, GenerationLeavesTheRealFrameAlone) {
    gl_ring_set_direct_table(nullptr);   // the real renderer draws
    forced_on();
    present_at(0, 0);
    present_at(0, 240);
    frame(0);
    present_at(0, 0);
    frame(240, 8);
    // A pending precise vertex of the next real primitive must survive too.
    run(GL_OP_PRECISE_VERTICES, {1, 65536 * 3, 65536 * 4, 65536 * 5, 65536 * 6, 65536 * 7, 65536 * 8});
    std::vector<u16> before(1024 * 512), after(1024 * 512);
    gl_vram_transfer_out(0, 0, 1024, 512, before.data());
    const RealState s0 = real_state();
    present_at(0, 240);   // arms the plan and draws the in-between frame
    ASSERT_TRUE(framegen_generate_view().drawn);
    ASSERT_EQ(generated(), 1u);
    const RealState s1 = real_state();
    EXPECT_EQ(std::memcmp(&s0.draw, &s1.draw, sizeof s0.draw), 0);
    EXPECT_EQ(s0.gpu_newer, s1.gpu_newer);
    EXPECT_TRUE(same_rect(s0.readback, s1.readback));
    EXPECT_TRUE(same_rect(s0.raw_stale, s1.raw_stale));
    EXPECT_EQ(s0.tiles, s1.tiles);
    EXPECT_TRUE(s0.cpu == s1.cpu);
    gl_vram_transfer_out(0, 0, 1024, 512, after.data());
    EXPECT_TRUE(before == after);
}

std::vector<u8> read_rect(GLuint framebuffer, i32 x, i32 y, i32 w, i32 h) {
    std::vector<u8> px((size_t)w * h * 4);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl.ReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return px;
}

TEST_F(Generate, APlainRedrawRepaintsTheRealPictureAndSkipsLeadingFills) {
    gl_ring_set_direct_table(nullptr);
    frame_generation(true);
    present_at(0, 0);
    present_at(0, 240);
    // The frame's clear comes first: the redraw must not repeat it. A fill
    // after the first drawing is part of the picture.
    run(GL_OP_FILL_RECT, {0, 0, 320, 240, 0x7C1F});
    area(0, 0, 319, 239);
    run(GL_OP_SHADED_TRIANGLE, {0, 0, 0x001F, 200, 0, 0x03E0, 0, 200, 0x7C00});
    triangle(30, 20, 90, 25, 40, 110, 0x7FFF);
    run(GL_OP_FILL_RECT, {250, 200, 16, 8, 0x03E0});
    present_at(0, 0);
    const FramegenJournal* j = framegen_journal(framegen_journal_state().newest);
    ASSERT_TRUE(j->valid);
    ASSERT_GT(j->vertices.count, 0u);
    framegen_plan_set_estimate_for_test(FramegenCameraResult{}, nullptr, 0);   // no placements: plain

    ASSERT_EQ(framegen_ensure_targets(0), 1);
    const FramegenTargets& t = framegen_targets();
    framegen_clear_target(t.main.framebuffer);
    const GLuint real_fb = gl_surfaces.vram_fbo, real_tex = gl_surfaces.vram_color_texture,
                 real_ds = gl_surfaces.vram_depth_stencil;
    gl_surfaces.vram_fbo = t.main.framebuffer;
    gl_surfaces.vram_color_texture = t.main.texture;
    gl_surfaces.vram_depth_stencil = t.main.depth_stencil;
    gl_set_synthetic_drawing(true);
    EXPECT_EQ(framegen_redraw_journal(nullptr, j, 1.0, 0, false), FRAMEGEN_REDRAW_PLAIN);
    gl_set_synthetic_drawing(false);
    gl_surfaces.vram_fbo = real_fb, gl_surfaces.vram_color_texture = real_tex;
    gl_surfaces.vram_depth_stencil = real_ds;

    // The triangle's half: texel for texel.
    auto at = [](const std::vector<u8>& px, i32 x, i32 y) { return &px[((size_t)y * 320 + x) * 4]; };
    const std::vector<u8> want = read_rect(real_fb, 0, 0, 320, 240), got = read_rect(t.main.framebuffer, 0, 0, 320, 240);
    i32 differ = 0;
    for (i32 y = 0; y < 240; ++y)
        for (i32 x = 0; x < 320; ++x)
            if ((x + y < 190 || (x >= 250 && x < 266 && y >= 200 && y < 208)) &&
                std::memcmp(at(want, x, y), at(got, x, y), 4) != 0)
                ++differ;
    EXPECT_EQ(differ, 0);
    // Beyond it only the leading fill was drawn in the real frame: the
    // generation surface keeps its clear colour there.
    EXPECT_NE(at(want, 300, 20)[0] | at(want, 300, 20)[2], 0);
    const u8 clear[4] = {0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(at(got, 300, 20), clear, 4), 0);
}
// Double buffering in y: with the older frame as the source, the newer
// real image is copied from its own rows onto the source's.
TEST_F(Generate, TheNewerImageIsCopiedOntoTheSourceRows) {
    gl_ring_set_direct_table(nullptr);
    forced_on();
    framegen_set_rates(240.0, 60.0);
    const u64 start = g_now;
    present_at(0, 0);
    present_at(0, 240);
    area(0, 0, 319, 239);
    triangle(200, 100, 210, 100, 200, 110, 0x001F);            // the older frame: a small red triangle
    present_at(0, 0);
    area(0, 240, 319, 479);
    triangle(40, 270, 120, 280, 60, 390, 0x7FFF);              // the newer: a white one
    present_at(0, 240);
    ASSERT_EQ(framegen_plan_view().count, 3);
    framegen_plan_state().source_is_older = 1;
    g_now = start + framegen_plan_state().interval_ns;
    EXPECT_NE(framegen_generate_frames(g_now), 0u);
    ASSERT_TRUE(framegen_generate_view().drawn);
    EXPECT_NEAR(framegen_generate_view().fraction, 0.5, 1e-6);
    const GLuint fb = framegen_targets().main.framebuffer;
    const std::vector<u8> white = read_rect(fb, 60, 60, 1, 1), red = read_rect(fb, 202, 102, 1, 1);
    EXPECT_GE(white[0], 248);   // newer row 300, shown at the older frame's row 60
    EXPECT_GE(white[2], 248);
    EXPECT_GE(red[0], 248);     // the older frame redrawn at its own rows
    EXPECT_EQ(red[1], 0);
}
// With the reprojection method the newer real image is warped when the
// estimate holds and the image was saved; otherwise the frame is redrawn.
TEST_F(Generate, ReprojectionMakesTheFrameWhenItsImageWasSavedElseRedraw) {
    for (const bool saved : {true, false}) {
        StreamMember::reset_all();
        framegen_generate_reset_for_test();
        env_set("PSX_FRAME_GEN_FORCE", "1");
        frame_generation_method(1);
        frame_generation(true);
        framegen_set_rates(240.0, 60.0);
        const u64 start = g_now;
        arm();
        ASSERT_EQ(framegen_plan_view().count, 3) << saved;
        const FramegenJournal* newer = framegen_journal(framegen_plan_view().newer);
        FramegenCameraResult e{};
        e.verdict_ok = 1;
        e.views = 1;
        e.prims = newer->vertices.count;
        e.view[0].ok = 1;
        e.view[0].rotation[0] = 1.0;
        e.view[0].area[2] = 320, e.view[0].area[3] = 240;
        std::vector<FramegenPlacement> none(3 * (size_t)newer->vertices.count, FramegenPlacement{0, -1, 0, {}});
        framegen_plan_set_estimate_for_test(e, none.data(), newer->vertices.count);
        if (!saved) {   // the slots hold other frames' images
            framegen_plan_save_image_for_test(framegen_plan_view().older);
            framegen_plan_save_image_for_test(framegen_plan_view().older);
        }
        g_now = start + framegen_plan_state().interval_ns;
        EXPECT_NE(framegen_generate_frames(g_now), 0u) << saved;
        EXPECT_TRUE(framegen_generate_view().drawn) << saved;
        EXPECT_EQ(framegen_generate_view().reprojected, saved);
        frame_generation(false);
        frame_generation_method(0);
    }
}
}  // namespace
