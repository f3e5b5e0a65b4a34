// Dithering and the colour basis: shaded triangles of one level k become
// k - 1 where the console's 4 x 4 table is negative and k elsewhere; no
// dithering with the GPU's dither bit off or the option off (3 means off);
// against the software rasteriser (which never dithers) the shade class.
// Without accurate blending the same scenes stay in the shade class, and a
// full channel is stored as 1.0 instead of 248/255.
#include "render_gl/context/gl_api.h"
#include "render_gl/gl_options.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "tests/render_gl/draw/gl_color_scene.h"
#include "tests/render_gl/gl_compare.h"

using namespace gl_test;

namespace {
using GlDither = GlCompareFixture;

const i32 k_table[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

// A shaded quad of level (k, k, k) over (0, 0)-(64, 64).
void level_quad(i32 k, bool dither) {
    whole_area();
    draw_mode(0, dither);
    const u32 c[3] = {bgr((u32)k, (u32)k, (u32)k), bgr((u32)k, (u32)k, (u32)k), bgr((u32)k, (u32)k, (u32)k)};
    const i32 a[6] = {0, 0, 64, 0, 0, 64}, b[6] = {64, 0, 0, 64, 64, 64};
    shaded_tri(c, a);
    shaded_tri(c, b);
    draw_mode(0);
}

struct OptionsScope {
    ~OptionsScope() {
        dithering(1);
        accurate_blending(true);
    }
};
}  // namespace

TEST_F(GlDither, ShadedLevelsFollowTheTable) {
    OptionsScope restore;
    const struct {
        i32 option;
        bool bit;
        bool dithered;
    } cases[] = {{1, true, true}, {2, true, true}, {1, false, false}, {0, true, false}, {3, true, false}};
    for (const auto& c : cases)
        for (i32 k : {1, 31}) {
            SCOPED_TRACE(testing::Message() << "option " << c.option << " bit " << c.bit << " level " << k);
            dithering(c.option);
            ASSERT_TRUE(start_opengl(1));
            level_quad(k, c.bit);
            const Vram v = read_vram();
            for (i32 y = 0; y < 64; ++y)
                for (i32 x = 0; x < 64; ++x) {
                    const i32 want = c.dithered && k_table[y & 3][x & 3] < 0 ? k - 1 : k;
                    ASSERT_EQ(v[(size_t)y * 1024 + x], grey(want)) << x << "," << y;
                }
        }
}

// Dithered shaded triangles, and everything without accurate blending, in
// the shade class against the software rasteriser.
TEST_F(GlDither, ShadeClassAgainstTheSoftwareRasteriser) {
    OptionsScope restore;
    const Scene scene = [] {
        whole_area();
        for (i32 i = 0; i < 4; ++i) {
            draw_mode(i, true);
            const u32 c[3] = {bgr(31, 0, 8), bgr(4, 31, 16), bgr(16, 8, 31)};
            const i32 v[6] = {i * 200, 0, i * 200 + 180, 20, i * 200 + 40, 150};
            shaded_tri(c, v, i > 0);
            rect(bgr(8 * i, 31, 31 - 8 * i), i * 200, 200, 100, 50, true);
        }
    };
    const Vram want = software(scene), bg(want.size(), 0);
    std::vector<Cell> cells;
    for (i32 i = 0; i < 4; ++i) cells.push_back({i * 200, 0, i * 200 + 199, 199}), cells.push_back({i * 200, 200, i * 200 + 199, 260});
    // Coverage as for any triangle (the edge class); colours within the
    // software's Gouraud truncation (2 levels) and the dither offset (1).
    EXPECT_TRUE(vram_edge(opengl(scene, 1), want, bg, cells, "dithered", 1)) << "dithered, accurate blending";
    accurate_blending(false);
    dithering(0);
    EXPECT_TRUE(vram_edge(opengl(scene, 1), want, bg, cells, "inaccurate", 1)) << "without accurate blending";
}

TEST_F(GlDither, FullChannelInEachColourBasis) {
    OptionsScope restore;
    for (bool accurate : {true, false}) {
        accurate_blending(accurate);
        ASSERT_TRUE(start_opengl(1));
        whole_area();
        rect(bgr(31, 31, 31), 0, 0, 4, 4);
        renderer_vram_read(0, 0);   // the batch drawn
        u8 px[4] = {};
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, gl_surfaces.vram_fbo);
        gl.ReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        EXPECT_EQ(px[0], accurate ? 248 : 255) << (accurate ? "accurate" : "not accurate");
        EXPECT_EQ(read_vram()[0], 0x7FFF);
    }
}
