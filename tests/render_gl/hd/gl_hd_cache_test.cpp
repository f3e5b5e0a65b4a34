// HD replacements on a real context: an image from the lookup drawn in
// place of the native texels with the base texel's cut-out and STP,
// images the GPU cannot take ignored for the native texels, and the cache
// keeping the most recently used images within its budget.
#include "tests/render_gl/draw/gl_color_scene.h"
#include "tests/render_gl/gl_compare.h"
#include "tests/render_gl/hd/hd_fakes.h"

#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/gl_frame.h"
#include "render_gl/hd/gl_hd_cache.h"
#include "render_gl/hd/gl_hd_textures.h"

using namespace gl_test;

namespace {
constexpr i32 k_page = 4;
constexpr i32 k_x = 600, k_y = 300;   // where the sprite lands

using GlHdCache = GlHdFixture;

// Native texels: some cut out, some STP.
u16 native(i32 i, i32 j) {
    if ((i + j) % 5 == 0) return 0;
    return (u16)((i & 31) | (j & 31) << 5 | 9 << 10 | ((i * j) % 3 == 0 ? 0x8000 : 0));
}
// The replacement of native texel (i, j) (2 x 2 image pixels each):
// opaque except where (i + j) % 7 == 3.
u32 replacement(i32 i, i32 j) {
    const u32 alpha = (i + j) % 7 == 3 ? 0u : 255u;
    return alpha << 24 | (u32)(40 + j * 3) << 16 | (u32)(200 - i * 5) << 8 | (u32)(i * 7 + j);
}

// The sprite's 32 x 32 texels from (8, 4), over a grey background.
void scene(bool hd) {
    whole_area();
    upload(k_page * 64, 0, 64, 64, native);
    rect(bgr(12, 12, 12), k_x, k_y, 32, 32);
    if (hd) set_hd_texture_mode(1);
    gpu_write_gp0(0xE1000000u | (u32)k_page | 2u << 7);
    gp0({0x65000000u, xy(k_x, k_y), 4u << 8 | 8u, 32u << 16 | 32u});
}

// The sprite's area of the high-resolution surface at scale 1, RGBA.
std::vector<u32> drawn() {
    flush_cpu_uploads();
    std::vector<u32> px(32 * 32);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, gl_surfaces.vram_fbo);
    gl.ReadPixels(k_x, k_y, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return px;
}

void answer_64(i32 kind = 1) {
    g_hd.answer = true;
    g_hd.kind = kind;
    const i32 map[4] = {8, 4, 32, 32};
    std::copy(map, map + 4, g_hd.map);
    hd_image(64, 64, [](i32 i, i32 j) { return replacement(i / 2 + 8, j / 2 + 4); });
}

TEST_F(GlHdCache, AReplacementIsDrawnWithTheBaseTexelsCutOutAndStp) {
    ASSERT_TRUE(start_opengl(1));
    whole_area();
    rect(bgr(12, 12, 12), k_x, k_y, 32, 32);
    const u32 background = drawn()[0];
    answer_64();
    scene(true);
    const std::vector<u32> got = drawn();
    i32 drawn_count = 0;
    for (i32 y = 0; y < 32; ++y)
        for (i32 x = 0; x < 32; ++x) {
            const i32 i = x + 8, j = y + 4;
            const u32 want_rgb = replacement(i, j) & 0xFFFFFF;
            const bool cut = native(i, j) == 0 || (replacement(i, j) >> 24) == 0;
            const u32 p = got[(size_t)y * 32 + x];
            SCOPED_TRACE(testing::Message() << "texel " << i << ", " << j);
            if (cut) {
                EXPECT_EQ(p, background);
                continue;
            }
            ++drawn_count;
            EXPECT_EQ(p & 0xFFFFFF, want_rgb);
            EXPECT_EQ(p >> 24, (native(i, j) & 0x8000) ? 255u : 0u) << "STP of the native texel";
        }
    EXPECT_GT(drawn_count, 600);
    EXPECT_EQ(g_hd.uploads, 1);
    EXPECT_EQ(g_hd.hits, 1) << "the sprite's second triangle finds the image cached";
    EXPECT_FALSE(gl_drain_errors());
}

TEST_F(GlHdCache, AnImageTheGpuCannotTakeLeavesTheNativeTexture) {
    ASSERT_TRUE(start_opengl(1));
    scene(true);
    const std::vector<u32> native_image = drawn();
    struct Case {
        const char* what;
        i32 max_dim;
        i32 row_bytes_extra;
        bool no_pixels;
    };
    for (const Case c : {Case{"wider than the GPU limit", 48, 0, false}, Case{"wrong row bytes", 0, 4, false},
                         Case{"no pixels", 0, 0, true}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(start_opengl(1));
        answer_64();
        if (c.max_dim) gl_scale.gpu_max_dim = c.max_dim;
        g_hd.row_bytes += c.row_bytes_extra;
        if (c.no_pixels) g_hd.image.clear();
        g_hd.uploads = 0;
        scene(true);
        EXPECT_EQ(drawn(), native_image);
        EXPECT_EQ(g_hd.uploads, 0);
        EXPECT_EQ(gl_hd_cache_stats().entries, 0);
        set_hd_texture_mode(0);
    }
}

TEST_F(GlHdCache, TheLeastRecentlyUsedImagesGoBeyondTheBudget) {
    ASSERT_TRUE(start_opengl(1));
    answer_64();
    const u64 image_bytes = 64 * 64 * 4;
    gl_hd_cache_set_budget(3 * image_bytes);
    scene(true);   // key 1
    for (const u64 key : {2, 3, 1, 4}) {
        g_hd.key = key;
        gp0({0x65000000u, xy(k_x, k_y), 4u << 8 | 8u, 32u << 16 | 32u});
    }
    EXPECT_EQ(g_hd.uploads, 4);
    EXPECT_EQ(g_hd.evictions, 1);
    EXPECT_EQ(g_hd.hits, 6) << "each sprite's second triangle, and key 1 again";
    i32 w = 0, h = 0;
    EXPECT_EQ(gl_find_hd_texture(2, 1, &w, &h), 0) << "key 2 was the least recently used";
    for (const u64 key : {1, 3, 4}) {
        EXPECT_EQ(gl_find_hd_texture(key, 1, &w, &h), 1) << key;
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 64);
    }
    EXPECT_EQ(gl_find_hd_texture(1, 2, &w, &h), 0) << "another generation is another image";
    EXPECT_EQ(gl_hd_cache_stats().bytes, 3 * image_bytes);

    // Larger than the whole budget: refused without evicting anything.
    g_hd.key = 5;
    hd_image(128, 128, [](i32, i32) { return 0xFF00FF00u; });
    gp0({0x65000000u, xy(k_x, k_y), 4u << 8 | 8u, 32u << 16 | 32u});
    EXPECT_EQ(g_hd.evictions, 1);
    EXPECT_EQ(gl_hd_cache_stats().entries, 3);

    clear_hd_texture_cache();
    EXPECT_EQ(gl_hd_cache_stats().entries, 0);
    EXPECT_EQ(gl_hd_cache_stats().bytes, 0u);
    EXPECT_EQ(gl_find_hd_texture(1, 1, &w, &h), 0);
    EXPECT_FALSE(gl_drain_errors());
}
}  // namespace
