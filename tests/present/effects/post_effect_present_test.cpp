// Bloom over what the draw path marked: a precise triangle, an additive
// one and a plain opaque one drawn light grey through the GPU's data port and
// the renderer's thunks with marking on, the display drawn into the window
// as the display present draws it, then the chain with the present's mask
// source. Every pixel bloom changes lies over a marked VRAM pixel, the
// plain triangle's pixels stay byte-identical, and the marked ones glow.
#include <cstring>
#include <vector>

#include "gpu/renderer/renderer.h"
#include "present/effects/post_effects.h"
#include "present/path/present_path.h"
#include "present/present_setup.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/gl_bloom_sources.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "tests/present/effects/post_effect_window.h"
#include "tests/render_gl/draw/gl_color_scene.h"
#include "tests/render_gl/draw/gl_pgxp_fixture.h"
#include "tests/render_gl/gl_compare.h"

using namespace gl_test;

namespace {
using post_test::H;
using post_test::read_window;
using post_test::W;
using PostPresent = GlCompareFixture;

// The 320x240 display at the origin of VRAM, 2x over the window.
void draw_display() {
    gl_flush_batches();
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.Viewport(0, 0, W, H);
    present_draw_texture_rect(gl_surfaces.vram_color_texture, 1024.0f, 512.0f, 0, 0, 320, 240, false, 0, 0, W, H, true,
                              true, 1);
}
}  // namespace

TEST_F(PostPresent, BloomLightsOnlyWhatPreciseAndAdditivePrimitivesCovered) {
    PgxpScope scope;
    post_effect_reset();
    set_bloom(1.0f);
    ASSERT_TRUE(gl_bloom_marking());
    ASSERT_TRUE(start_opengl(1));
    whole_area();
    const u32 white = bgr(22, 22, 22);   // above the bloom threshold, below 1
    const i32 precise[6] = {20, 20, 120, 20, 20, 120};
    renderer_set_precise_vertices(true, precise[0] * 65536, precise[1] * 65536, precise[2] * 65536,
                                  precise[3] * 65536, precise[4] * 65536, precise[5] * 65536);
    renderer_set_vertex_depths(true, 2000.0f, 2010.0f, 2020.0f);
    renderer_draw_flat_triangle(precise[0], precise[1], precise[2], precise[3], precise[4], precise[5], white);
    const i32 plain[6] = {180, 20, 280, 20, 180, 120};
    flat_tri(white, plain);
    const i32 additive[6] = {100, 130, 200, 130, 100, 230};
    draw_mode(1);
    flat_tri(white, additive, true);
    draw_mode(0);
    gl_flush_batches();

    std::vector<u8> stencil(320 * 240);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, gl_surfaces.vram_fbo);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, 320, 240, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    auto marked = [&](i32 wx, i32 wy) { return (stencil[(size_t)((H - 1 - wy) / 2) * 320 + wx / 2] & 2) != 0; };

    draw_display();
    const std::vector<u8> plain_picture = read_window();
    draw_display();
    present_set_mask_source(gl_surfaces.vram_fbo, gl_surfaces.vram_color_texture, 1024.0f, 512.0f, 0, 0, 320, 240);
    post_effect_chain(1, 1, 0, 0, W, H);
    const std::vector<u8> bloom = read_window();

    int changed_unmarked = 0, changed_marked = 0, marked_pixels = 0;
    for (i32 y = 0; y < H; ++y)
        for (i32 x = 0; x < W; ++x) {
            const size_t i = ((size_t)y * W + x) * 4;
            const bool differs = std::memcmp(&plain_picture[i], &bloom[i], 3) != 0;
            if (marked(x, y)) ++marked_pixels, changed_marked += differs;
            else changed_unmarked += differs;
        }
    EXPECT_EQ(changed_unmarked, 0);
    EXPECT_GT(marked_pixels, 2 * 2 * 4000);   // both marked triangles, 2x
    EXPECT_GT(changed_marked, marked_pixels / 2);
    // The plain triangle's middle is neither marked nor changed; the
    // marked triangles' middles are.
    EXPECT_FALSE(marked(2 * 200, H - 1 - 2 * 40));
    EXPECT_TRUE(marked(2 * 40, H - 1 - 2 * 40));
    EXPECT_TRUE(marked(2 * 120, H - 1 - 2 * 150));
    post_effect_reset();
}
