// High-resolution window tiles: the tile table (reuse, 64-column alignment,
// merging, limits and their messages) and a window run against the full
// surface at the same scale: the same picture presented, the same VRAM.
#include <string>
#include <vector>

#include "present/path/present_renderer_hooks.h"
#include "present/path/present_path_internal.h"
#include "present/present_frame.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_present_hooks.h"
#include "render_gl/gl_pipeline.h"
#include "render_gl/window/gl_window_tiles.h"
#include "tests/render_gl/draw/gl_color_scene.h"
#include "tests/render_gl/gl_compare.h"

using namespace gl_test;

namespace {

class GlWindowTilesTest : public GlCompareFixture {
  protected:
    void SetUp() override {
        GlCompareFixture::SetUp();
        runtime_switches.gl_hires_window = "1";   // PSX_GL_HIRES_WINDOW
        // The present path forgets its GL objects with each pipeline, as
        // in the program.
        present_install_renderer_hooks();
    }
    void TearDown() override {
        GlCompareFixture::TearDown();
        gl_install_present_hooks(nullptr);
    }
    // Runs a tile request with its standard output captured.
    static const GlWindowTile* request(i32 x0, i32 x1, std::string* out) {
        testing::internal::CaptureStdout();
        const GlWindowTile* t = present_window_tile(x0, x1);
        *out = testing::internal::GetCapturedStdout();
        return t;
    }
};

TEST_F(GlWindowTilesTest, TilesAreReusedMergedAlignedAndLimited) {
    ASSERT_TRUE(start_opengl(2));
    ASSERT_TRUE(gl_scale.hires_window_mode);
    ASSERT_EQ(gl_scale.effective_scale, 2);
    std::string out;
    const GlWindowTile* t = request(0, 320, &out);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(out, "corvane: GL high-resolution window x=[0,320) at 2x: 640x1024 (5 MiB; 1 tile)\n");
    EXPECT_EQ(request(10, 310, &out), &gl_window.tiles[0]) << "inside the first tile";
    EXPECT_EQ(out, "");
    EXPECT_EQ(gl_window.allocations, 1u);

    t = request(320, 640, &out);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(gl_window.count, 1) << "merged into one tile";
    EXPECT_EQ(t->x0, 0);
    EXPECT_EQ(t->x1, 640);
    GlScaleInfo info{};
    gl_window.range_x0 = 320, gl_window.range_x1 = 640;
    ASSERT_EQ(scale_info(&info), 1);
    EXPECT_EQ(info.tile_x, 0);
    EXPECT_EQ(info.tile_width, 640);
    EXPECT_EQ(info.tile_pixel_width, 1280);
    EXPECT_EQ(info.tile_pixel_height, 1024);
    EXPECT_EQ(info.tile_count, 1);
    EXPECT_EQ(info.window_allocations, 2);
    EXPECT_EQ(info.window_mib, 10);

    // Under a tight GPU limit (550 columns at 2x) the tiles stay apart.
    ASSERT_TRUE(start_opengl(2));
    gl_scale.gpu_max_dim = 1100;
    ASSERT_NE(request(0, 320, &out), nullptr);
    t = request(320, 640, &out);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(gl_window.count, 2) << "a separate tile";
    EXPECT_EQ(t->x0, 320);
    ASSERT_NE(request(640, 900, &out), nullptr);
    t = request(960, 1000, &out);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x1, 1024) << "aligned to 1024, not past it";
    EXPECT_EQ(gl_window.count, 4);
    EXPECT_EQ(request(300, 340, &out), nullptr) << "a fifth range";
    EXPECT_EQ(out, "corvane: GL high-resolution window [256,384) at 2x does not fit beside 4 tiles (GPU limit 1100, "
                   "2048 MiB budget); that display presents at 1x\n");
    EXPECT_EQ(request(300, 340, &out), nullptr);
    EXPECT_EQ(out, "") << "printed once";
}

// A scene without texture feedback: fills, uploads, flat, shaded and
// textured primitives, a copy into the display and a mask-checked draw.
void window_scene() {
    whole_area();
    gp0({0x02102030u, xy(0, 0), 240u << 16 | 320u});
    upload(512, 0, 64, 64, [](i32 i, i32 j) { return (u16)((i * 3 % 32) | (j % 32) << 5 | 0x4000); });
    upload(40, 150, 30, 20, [](i32 i, i32 j) { return (u16)(31 | (i + j) % 32 << 10 | (j > 10 ? 0x8000 : 0)); });
    draw_area(0, 0, 319, 239);
    rect(bgr(31, 0, 0), 10, 10, 50, 30);
    const i32 tri[6] = {80, 20, 200, 60, 100, 180};
    const u32 shades[3] = {bgr(31, 0, 0), bgr(0, 31, 0), bgr(0, 0, 31)};
    shaded_tri(shades, tri);
    gp0({0xE1000000u | 2u << 7 | 8u});
    gp0({0x65808080u, xy(220, 100), 0u, 40u << 16 | 64u});
    gp0({0x80000000u, xy(512, 0), xy(240, 180), 32u << 16 | 48u});   // VRAM copy into the display
    mask_bits(false, true);
    rect(bgr(0, 31, 31), 30, 140, 60, 40);   // only where the upload left bit 15 clear
    mask_bits(false, false);
}

// The presented picture as the last-frame store holds it.
std::vector<u8> presented() {
    const PresentLastFrame& f = present_last_frame();
    std::vector<u8> px((size_t)f.width * (size_t)f.height * 4);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, f.framebuffer);
    gl.ReadPixels(0, 0, f.width, f.height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return px;
}

TEST_F(GlWindowTilesTest, WindowPresentsTheFullSurfacePicture) {
    runtime_switches.gl_hires_window = "";
    ASSERT_TRUE(start_opengl(1));
    window_scene();
    const Vram one_x = read_vram();

    runtime_switches.gl_hires_window = "0";
    ASSERT_TRUE(start_opengl(2));
    ASSERT_FALSE(gl_scale.hires_window_mode);
    present_oversize(0, 0, 320, 240, 0, true);   // the same first present: no tile yet in the window run
    window_scene();
    present_oversize(0, 0, 320, 240, 0, true);
    const std::vector<u8> full = presented();

    runtime_switches.gl_hires_window = "1";
    ASSERT_TRUE(start_opengl(2));
    ASSERT_TRUE(gl_scale.hires_window_mode);
    present_oversize(0, 0, 320, 240, 0, true);   // makes the tile
    ASSERT_EQ(gl_window.count, 1);
    window_scene();
    present_oversize(0, 0, 320, 240, 0, true);
    const std::vector<u8> window = presented();
    ASSERT_EQ(full.size(), window.size());
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < full.size(); ++i)
        if (full[i] != window[i] && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0u) << "first at byte " << first << ": full " << (i32)full[first] << ", window "
                          << (i32)window[first];
    EXPECT_TRUE(vram_exact(read_vram(), one_x, "window_vram")) << "the 1x VRAM of the window run";
}

}  // namespace
