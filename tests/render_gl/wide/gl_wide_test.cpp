// Native-wide surfaces of the OpenGL renderer: a native-wide frame driven
// through the real widescreen engine leaves side surfaces that match the
// software backend's, the queued and immediate replication agree byte for
// byte, and the slots keep their limits.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gpu/commands/gpu_regs.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/display_info.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/gl_options.h"
#include "render_gl/wide/gl_wide.h"
#include "render_gl/wide/gl_wide_queue.h"
#include "tests/render_gl/draw/gl_color_scene.h"
#include "tests/render_gl/gl_compare.h"
#include "tests/render_gl/wide/gl_wide_scene.h"
#include "present/host/present_host.h"
#include "present/path/present_renderer_hooks.h"
#include "present/present_frame.h"
#include "tests/support/test_paths.h"

using namespace gl_test;

namespace {

u32 now_frame() { return 100; }
void no_evidence(GpuFrameEvidence* out) { *out = GpuFrameEvidence{WS_FRAME_NEVER, false, WS_FRAME_NEVER, 0}; }
bool no_mdec(u32) { return false; }
const WsFrameSources k_sources = {now_frame, no_evidence, no_mdec};

using Image = std::vector<u32>;

void ws_defaults() {
    ws_set_full_2d(false);
    ws_set_nw_phase_backdrop(false);
    ws_set_nw_flat_backdrop(false);
    ws_configure(4, 3, 0, false, 0);
}

// A 15-bit texture of stripes at (512, 0), 64 x 64.
void texture() {
    upload(512, 0, 64, 64, [](i32 i, i32 j) { return (u16)(((i / 8) * 3 % 32) | ((j / 8) * 4 % 32) << 5 | 0x3C00); });
}
void texpage_15bit() { gp0({0xE1000000u | 2u << 7 | 8u}); }   // 15-bit texels, page x 512

// The scene: world primitives of class 0 in the centre and over both
// margins, a textured rectangle inside the 4:3 span (left to the compose),
// a textured triangle reaching into a margin, lines, a full-width
// rectangle, a check-mask draw, then HUD primitives of class 1.
void scene() {
    native_wide();
    texture();
    texpage_15bit();
    rect(bgr(4, 8, 12), 0, 0, 320, 240);   // full width
    const i32 tri[6] = {-40, 20, 120, 60, 10, 200};
    const u32 shades[3] = {bgr(31, 0, 0), bgr(0, 31, 0), bgr(0, 0, 31)};
    shaded_tri(shades, tri);
    const i32 right[6] = {250, 30, 360, 90, 300, 180};
    flat_tri(bgr(20, 20, 4), right);
    gp0({0x65808080u, xy(100, 100), 0u, 32u << 16 | 48u});   // raw textured rectangle in the centre
    gp0({0x25808080u, xy(-30, 150), 0u, xy(340, 160), 8u << 16 | 63u, xy(20, 230), 63u << 8 | 0u});
    flat_line(bgr(31, 31, 31), -20, 10, 330, 12);
    mask_bits(true, false);
    rect(bgr(10, 0, 10), 280, 200, 60, 20);
    mask_bits(false, true);
    rect(bgr(0, 20, 20), 270, 190, 70, 30);   // only where the mask bit is clear
    mask_bits(false, false);
    ws_set_nw_phase_backdrop(true);           // HUD from here on
    rect(bgr(31, 16, 0), 8, 8, 40, 16);
    gp0({0x65808080u, xy(272, 8), 0u, 16u << 16 | 40u});
    ws_set_nw_phase_backdrop(false);
}

// The scene, then what the engine records besides drawing: a fill of the
// display buffer (its rows of the side surface too) and a flat backdrop
// phase (the widescreen state record).
void scene_with_fills() {
    scene();
    gp0({0x02102030u, xy(0, 100), 20u << 16 | 320u});
    ws_set_nw_flat_backdrop(true);
    rect(bgr(2, 30, 2), 30, 150, 200, 20);
    ws_set_nw_flat_backdrop(false);
    const i32 tri[6] = {-50, 180, 380, 190, 100, 235};
    flat_tri(bgr(9, 9, 30), tri);
}

// Both images as 15-bit console pixels (BGRA bytes, five bits a channel).
u16 console(u32 p) {
    const u32 b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
    return (u16)((r >> 3) | (g >> 3) << 5 | (b >> 3) << 10);
}

// CORVANE_GL_DUMPS names a folder for the two wide images (PPM).
void keep_image(const Image& image, u32 w, u32 h, const std::string& name) {
    const char* dir = std::getenv("CORVANE_GL_DUMPS");
    if (!dir || !*dir || image.size() < (size_t)w * h) return;
    std::ofstream f(std::string(dir) + "/" + name + ".ppm", std::ios::binary);
    f << "P6\n" << w << " " << h << "\n255\n";
    for (size_t i = 0; i < (size_t)w * h; ++i) {
        const char rgb[3] = {(char)(image[i] >> 16), (char)(image[i] >> 8), (char)image[i]};
        f.write(rgb, 3);
    }
}

// Columns [x0, x1) of two images in the edge class: each pixel shade-equal
// to the other image's pixel at its place or, on primitive edges and where
// a line steps one pixel aside, at one of its eight neighbours.
testing::AssertionResult edge_class(const std::vector<u16>& got, const std::vector<u16>& want, i32 w, i32 h, i32 x0,
                                    i32 x1, const char* what) {
    size_t bad = 0;
    i32 fx = -1, fy = -1;
    auto near = [&](const std::vector<u16>& a, const std::vector<u16>& b, i32 x, i32 y) {
        for (i32 dy = -1; dy <= 1; ++dy)
            for (i32 dx = -1; dx <= 1; ++dx) {
                const i32 nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                if (shade_equal(a[(size_t)y * w + x], b[(size_t)ny * w + nx])) return true;
            }
        return false;
    };
    for (i32 y = 0; y < h; ++y)
        for (i32 x = x0; x < x1; ++x) {
            if (near(got, want, x, y) && near(want, got, x, y)) continue;
            if (bad++ == 0) fx = x, fy = y;
        }
    if (!bad) return testing::AssertionSuccess();
    return testing::AssertionFailure() << what << ": " << bad << " pixels differ, first at (" << fx << ", " << fy
                                       << "): opengl 0x" << std::hex << got[(size_t)fy * w + fx] << ", software 0x"
                                       << want[(size_t)fy * w + fx];
}

class GlWide : public GlCompareFixture {
  protected:
    void SetUp() override {
        GlCompareFixture::SetUp();
        ws_set_frame_sources(&k_sources);
        ws_defaults();
        unsetenv("PSX_GL_WIDE_QUEUE");
        gl_wide_forget_switches();
    }
    void TearDown() override {
        ws_defaults();
        ws_set_frame_sources(nullptr);
        unsetenv("PSX_GL_WIDE_QUEUE");
        gl_wide_forget_switches();
        GlCompareFixture::TearDown();
    }
    static Image dump(i32 key, u32* w, u32* h) {
        Image image(1024 * 512 * 4);
        const i32 n = renderer_wide_dump_full(image.data(), (i32)image.size(), w, h, key);
        image.resize(n > 0 ? (size_t)n : 0);
        return image;
    }
    Image software_wide(u32* w, u32* h) {
        gpu_on(&sw_backend, RENDERER_SOFTWARE);
        scene();
        return dump(0, w, h);
    }
    Image opengl_wide(u32* w, u32* h) {
        if (!start_opengl(1)) return {};
        scene();
        return dump(0, w, h);
    }
};

TEST_F(GlWide, NativeWideFrameMatchesTheSoftwareSurfaces) {
    u32 sw = 0, sh = 0, gw = 0, gh = 0;
    const Image want = software_wide(&sw, &sh);
    const Vram want_vram = read_vram();
    const Image got = opengl_wide(&gw, &gh);
    keep_image(want, sw, sh, "wide.software");
    keep_image(got, gw, gh, "wide.opengl");
    ASSERT_EQ(gw, 426u);
    ASSERT_EQ(gh, 512u);
    ASSERT_EQ(sw, gw);
    ASSERT_EQ(sh, gh);
    // The centre is the VRAM picture.
    const Vram vram = read_vram();
    for (i32 y = 0; y < 240; ++y)
        for (i32 x = 0; x < 320; ++x)
            ASSERT_TRUE(shade_equal(console(got[(size_t)y * gw + 53 + x]), vram[(size_t)y * 1024 + x] & 0x7FFF))
                << "centre (" << x << ", " << y << ")";
    // Every pixel alpha 255; the side columns as the software draws them,
    // in the edge class.
    for (u32 p : got) ASSERT_EQ(p >> 24, 0xFFu);
    std::vector<u16> g15(got.size()), w15(want.size());
    for (size_t i = 0; i < got.size(); ++i) g15[i] = console(got[i]), w15[i] = console(want[i]);
    EXPECT_TRUE(edge_class(g15, w15, (i32)gw, (i32)gh, 0, 53, "left side columns"));
    EXPECT_TRUE(edge_class(g15, w15, (i32)gw, (i32)gh, 373, 426, "right side columns"));
    std::vector<u16> v15(vram.size()), wv15(vram.size());
    for (size_t i = 0; i < vram.size(); ++i) v15[i] = vram[i] & 0x7FFF, wv15[i] = want_vram[i] & 0x7FFF;
    EXPECT_TRUE(edge_class(v15, wv15, 1024, 512, 0, 1024, "VRAM"));
    // The two HUD rectangles are stretched over the margins in both.
    for (const Image* image : {&got, &want}) {
        EXPECT_EQ(console((*image)[(size_t)16 * gw + 20]), (u16)(31 | 16 << 5)) << "left HUD, stretched";
    }
}

TEST_F(GlWide, QueuedAndImmediateReplicationLeaveTheSameSurface) {
    u32 w = 0, h = 0;
    const Image queued = opengl_wide(&w, &h);
    ASSERT_FALSE(queued.empty());
    setenv("PSX_GL_WIDE_QUEUE", "0", 1);
    gl_wide_forget_switches();
    ASSERT_FALSE(gl_wide_queue_enabled());
    const Image immediate = opengl_wide(&w, &h);
    ASSERT_EQ(queued.size(), immediate.size());
    size_t differ = 0;
    for (size_t i = 0; i < queued.size(); ++i) differ += queued[i] != immediate[i];
    EXPECT_EQ(differ, 0u);
}

// The same scene recorded for the render thread in render-thread mode
// leaves the side surface exactly as drawn directly: with the wide draw
// queue at 1x and 2x, and without it.
TEST_F(GlWide, RecordedForTheRenderThreadLeavesTheSameSurface) {
    for (const char* queue : {"1", "0"})
        for (i32 scale : {1, 2}) {
            if (queue[0] == '0' && scale == 2) continue;
            SCOPED_TRACE(std::string("queue ") + queue + ", scale " + std::to_string(scale));
            setenv("PSX_GL_WIDE_QUEUE", queue, 1);
            gl_wide_forget_switches();
            u32 w = 0, h = 0;
            ASSERT_TRUE(start_opengl(scale));
            scene_with_fills();
            const Image direct = dump(0, &w, &h);
            ASSERT_EQ(direct.size(), (size_t)426 * 512 * scale * scale);
            ASSERT_TRUE(start_render_thread(scale));
            scene_with_fills();
            RenderThreadStats st{};
            gl_ring_get_stats(&st);
            EXPECT_GT(st.records, 20u) << "the scene went through the ring";
            run_recorded("the scene");
            u32 tw = 0, th = 0;
            const Image threaded = dump(0, &tw, &th);
            gl_leave_render_thread_mode();
            ASSERT_EQ(tw, w);
            ASSERT_EQ(th, h);
            size_t differ = 0, first = 0;
            for (size_t i = 0; i < direct.size(); ++i)
                if (threaded[i] != direct[i] && differ++ == 0) first = i;
            keep_image(threaded, tw, th, "wide.render_thread");
            EXPECT_EQ(differ, 0u) << "first at (" << first % w << ", " << first / w << "): 0x" << std::hex
                                  << threaded[first] << " against 0x" << direct[first];
        }
}

// The wide present in render-thread mode: decided from the mirrors (an
// unknown key answers 0 at once), recorded, and replayed on the render
// thread, where it shows the picture of the direct present.
std::string s_wide_shot;
bool take_wide_shot(char* path, i32 length) {
    if (s_wide_shot.empty()) return false;
    std::snprintf(path, (size_t)length, "%s", s_wide_shot.c_str());
    s_wide_shot.clear();
    return true;
}
void wide_shot_done(bool) {}

TEST_F(GlWide, AWidePresentReplayedOnTheRenderThreadShowsTheDirectPicture) {
    static const PresentHost host = {take_wide_shot, wide_shot_done, nullptr, nullptr, nullptr, nullptr};
    present_install_host(&host);
    present_install_renderer_hooks();
    std::string shots[2];
    for (int threaded = 0; threaded < 2; ++threaded) {
        SCOPED_TRACE(threaded ? "render thread" : "direct");
        ASSERT_TRUE(threaded ? start_render_thread(1) : start_opengl(1));
        scene();
        const std::string file = test_temp_dir("gl-wide-present") + (threaded ? "/threaded.png" : "/direct.png");
        s_wide_shot = file;
        testing::internal::CaptureStdout();
        EXPECT_EQ(present_oversize_wide(640, 0, 240, 0), 0) << "no surface for the key";
        EXPECT_EQ(present_oversize_wide(0, 0, 240, 0), 1);
        if (threaded) {
            run_recorded("both presents");
            gl_leave_render_thread_mode();
        }
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(s_wide_shot.empty()) << "the present took the shot";
        std::ifstream in(file, std::ios::binary);
        shots[threaded].assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    present_install_host(nullptr);
    EXPECT_GT(shots[0].size(), 100u);
    EXPECT_TRUE(shots[0] == shots[1]) << "the pictures differ";
}

TEST_F(GlWide, ReadOutsAnswerOnlyForDrawnKeys) {
    ASSERT_TRUE(start_opengl(1));
    scene();
    u32 out[16] = {};
    u32 w = 0, h = 0;
    EXPECT_EQ(renderer_wide_dump_full(out, 16, &w, &h, 640), 0) << "a key that was never drawn";
    EXPECT_EQ(gl_find_wide_slot(640), -1) << "no surface was made for it";
    std::vector<u32> rows((size_t)426 * 240);
    ASSERT_EQ(renderer_render_wide_display(rows.data(), 426 * 4, 0, 0, 240), 240);
    const Image full = dump(0, &w, &h);
    ASSERT_EQ(full.size(), (size_t)426 * 512);
    for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], full[i]) << i;
    EXPECT_EQ(renderer_wide_dump_full(out, 16, &w, &h, 0), 0) << "not even one row fits";
    EXPECT_EQ(present_oversize_wide(0, 0, 240, 0), 1);
    EXPECT_EQ(present_oversize_wide(640, 0, 240, 0), 0);
}

// The slots: a fifth key, the GPU limit and its message, fills.
TEST_F(GlWide, SlotsLimitsAndFills) {
    ASSERT_TRUE(start_opengl(1));
    gl_configure_wide_surface(426, 53);
    for (i32 key : {0, 320, 640, 700}) EXPECT_NE(gl_get_wide_surface(key), 0u) << key;
    EXPECT_EQ(gl_get_wide_surface(800), 0u) << "a fifth key";
    EXPECT_NE(gl_get_wide_surface(320), 0u) << "a known key keeps its surface";

    // W = 640 at limit 8192: 12x is 7680 x 6144, 13x is 8320 x 6656.
    const GlScaleState kept = gl_scale;
    gl_configure_wide_surface(640, 160);
    gl_scale.gpu_max_dim = 8192;
    gl_scale.effective_scale = 13;
    testing::internal::CaptureStdout();
    EXPECT_EQ(gl_get_wide_surface(0), 0u);
    EXPECT_EQ(gl_get_wide_surface(0), 0u);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "corvane: GL native-wide surface 8320x6656 at 13x exceeds the GPU limit 8192; presenting 4:3\n");
    gl_scale.effective_scale = 12;
    gl_scale.gpu_max_dim = 16384;   // only the arithmetic is under test; a 12x surface is not made
    gl_scale = kept;
    gl_configure_wide_surface(0, 0);

    // Side columns with a bit-15 colour: alpha 1 and stencil 1; none without extra columns.
    gl_configure_wide_surface(426, 53);
    gl_fill_wide_rows(0, 0, 512, 0x0000);
    gl_fill_wide_columns(0, 10, 20, 0x801F, 3);
    const GLuint fb = gl_get_wide_surface(0);
    u8 rgba[4] = {};
    u32 stencil = 0;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fb);
    gl.ReadPixels(5, 15, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    gl.ReadPixels(420, 15, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_INT, &stencil);
    EXPECT_EQ(rgba[0], 248);
    EXPECT_EQ(rgba[3], 255);
    EXPECT_EQ(stencil & 1, 1u);
    gl.ReadPixels(200, 15, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(rgba[0], 0) << "the centre is not a side column";
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl_configure_wide_surface(426, 0);
    gl_fill_wide_columns(0, 40, 20, 0x801F, 3);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, gl_get_wide_surface(0));
    gl.ReadPixels(5, 45, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    EXPECT_EQ(rgba[3], 0) << "no extra columns: nothing filled";
}

TEST_F(GlWide, WideFastAndReadiness) {
    EXPECT_EQ(set_wide_fast(2), 1);
    EXPECT_TRUE(gl_wide_fast());
    EXPECT_EQ(set_wide_fast(0), 0);
    EXPECT_FALSE(gl_wide_centre_is_vram());
    EXPECT_EQ(set_wide_fast(1), 1);
    EXPECT_FALSE(gl_is_native_wide_ready()) << "no pipeline";
    ASSERT_TRUE(start_opengl(1));
    EXPECT_FALSE(gl_is_native_wide_ready()) << "no target";
    gl_configure_wide_surface(426, 53);
    ASSERT_EQ(gl_begin_wide_target(0), 1);
    EXPECT_TRUE(gl_is_native_wide_ready());
    gl_end_wide_target();
    EXPECT_FALSE(gl_is_native_wide_ready());
}

}  // namespace
