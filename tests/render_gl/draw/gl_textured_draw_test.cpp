// The textured draw path against the software rasteriser: sprites exact in
// 4-, 8- and 15-bit pages (bit 15 of pixels drawn from STP texels aside:
// the GL side keeps it, as the console does), triangles and scaled or
// tinted sprites in the edge class, filters and LOD keeping the base
// texel's cut-out and STP decisions, the golden texture scenes.
#include "tests/gpu/golden_image.h"
#include "tests/render_gl/draw/gl_color_scene.h"
#include "tests/render_gl/gl_compare.h"

#include "render_gl/context/gl_objects.h"
#include "render_gl/gl_options.h"

using namespace gl_test;

namespace {
using GlTexturedDraw = GlCompareFixture;

constexpr i32 k_page15 = 4, k_page8 = 9, k_page4 = 12;   // page x in 64-pixel units, y 0

// A texel of a gradient whose neighbours differ by one step, with
// transparent (0) and STP texels sprinkled in and one black STP texel.
u16 texel15(i32 i, i32 j) {
    if ((i * 5 + j * 3) % 23 == 0) return 0;
    if (i == 5 && j == 5) return 0x8000;
    u16 c = (u16)((i & 31) | (j & 31) << 5 | (((i + j) >> 2) & 31) << 10);
    if (c == 0) c = 1;
    return (u16)(c | ((i + 2 * j) % 9 == 0 ? 0x8000 : 0));
}

// Pages: 15-bit texels, 8-bit and 4-bit indices stepping by one, CLUTs in
// rows 250..255 of the first page; the draw region below gets a background
// with the mask bit in its lower half.
void textures() {
    whole_area();
    upload(k_page15 * 64, 0, 256, 256, texel15);
    upload(k_page8 * 64, 0, 128, 256, [](i32 i, i32 j) { return (u16)(((2 * i + j) & 255) | ((2 * i + 1 + j) & 255) << 8); });
    upload(k_page4 * 64, 0, 64, 256, [](i32 i, i32 j) {
        u16 w = 0;
        for (i32 n = 0; n < 4; ++n) w |= (u16)(((4 * i + n + j) & 15) << (4 * n));
        return w;
    });
    upload(0, 250, 256, 6, [](i32 i, i32 j) { return texel15(i + 3 * j, 17 + j); });
    upload(0, 256, 1024, 256, [](i32 i, i32 j) {
        return (u16)(((i / 3) & 31) | ((j / 2) & 31) << 5 | (((i + j) / 7) & 31) << 10 | (j >= 128 ? 0x8000 : 0));
    });
}

// Smooth pages for sampling that may land a texel off: neighbouring
// texels, indices and CLUT entries differ by at most one step.
void gradients() {
    upload(k_page15 * 64, 0, 256, 256, [](i32 i, i32 j) { return (u16)((i >> 3) | (j >> 3) << 5 | (1 + ((i + j) >> 5)) << 10); });
    upload(k_page8 * 64, 0, 128, 256, [](i32 i, i32 j) {
        return (u16)(((2 * i + j) / 2) | ((2 * i + 1 + j) / 2) << 8);
    });
    upload(k_page4 * 64, 0, 64, 256, [](i32 i, i32 j) {
        u16 w = 0;
        for (i32 n = 0; n < 4; ++n) w |= (u16)((((4 * i + n + j) / 32) & 15) << (4 * n));
        return w;
    });
    upload(0, 252, 256, 1, [](i32 i, i32) { return (u16)((i >> 3) | (i >> 4) << 5 | (1 + (i >> 4)) << 10); });
}

// GP0 E1: page x, semi mode, depth.
void page_mode(i32 page, i32 depth, i32 semi) {
    gpu_write_gp0(0xE1000000u | (u32)page | (u32)(semi & 3) << 5 | (u32)depth << 7);
}

struct Sprite {
    i32 depth;          // 0 4-bit, 1 8-bit, 2 15-bit
    i32 clut_x, clut_y;
    u32 window;         // GP0 E2 word
    bool raw;
    i32 semi;           // -1 opaque, else the mode
    bool check;         // check-mask (single mode for semi sprites)
    bool flip;          // a quad with u and v reversed
};

void sprite(const Sprite& s, i32 x, i32 y) {
    const i32 page = s.depth == 0 ? k_page4 : s.depth == 1 ? k_page8 : k_page15;
    page_mode(page, s.depth, s.semi < 0 ? 0 : s.semi);
    gpu_write_gp0(0xE2000000u | s.window);
    mask_bits(false, s.check);
    const u32 clut = (u32)(s.clut_y << 6 | s.clut_x >> 4) << 16;
    const u32 semi = s.semi >= 0 ? 0x02000000u : 0, raw = s.raw ? 0x01000000u : 0;
    if (!s.flip) {
        gp0({0x64000000u | semi | raw | 0x808080u, xy(x, y), clut | 9u << 8 | 7u, 32u << 16 | 32u});
        return;
    }
    const u32 tpage = (u32)(page | s.depth << 7 | (s.semi < 0 ? 0 : s.semi) << 5) << 16;
    const u32 u0 = 40, u1 = 8, v0 = 44, v1 = 12;
    gp0({0x2C000000u | semi | raw | 0x808080u, xy(x, y), clut | v0 << 8 | u0, xy(x + 32, y), tpage | v0 << 8 | u1,
         xy(x, y + 32), v1 << 8 | u0, xy(x + 32, y + 32), v1 << 8 | u1});
}

testing::AssertionResult exact_but_stp(const Vram& got, const Vram& want, const std::string& name) {
    return vram_exact(without_stp_bits(got, want), want, name);
}

std::vector<Sprite> exact_sprites() {
    std::vector<Sprite> out;
    const i32 cluts[3][2] = {{0, 250}, {16, 252}, {48, 255}};
    const u32 windows[3] = {0, 1u | 1u << 10, 3u | 2u << 5 | 1u << 10 | 3u << 15};
    for (i32 depth = 0; depth < 3; ++depth) {
        for (i32 c = 0; c < (depth == 2 ? 1 : 3); ++c)
            for (u32 w : windows)
                for (bool raw : {false, true}) out.push_back({depth, cluts[c][0], cluts[c][1], w, raw, -1, false, false});
        for (i32 semi = 0; semi < 4; ++semi)
            for (bool check : {false, true}) out.push_back({depth, 16, 252, 0, false, semi, check, false});
        for (bool check : {false, true}) out.push_back({depth, 0, 250, 0, true, -1, check, true});
        out.push_back({depth, 0, 250, 0, false, 1, false, true});
    }
    return out;
}

TEST_F(GlTexturedDraw, SpritesAreExactInEveryDepthWindowAndSemiMode) {
    const std::vector<Sprite> sprites = exact_sprites();
    const Scene scene = [&] {
        textures();
        for (size_t i = 0; i < sprites.size(); ++i) sprite(sprites[i], (i32)(i % 24) * 40 + 4, 260 + (i32)(i / 24) * 40);
    };
    const Vram want = software(scene);
    const Vram got = opengl(scene, 1);
    EXPECT_TRUE(exact_but_stp(got, want, "textured_sprites"));
}

// A page drawn into and then sampled: the raw texture is refreshed first.
TEST_F(GlTexturedDraw, SamplingAPageJustDrawnIntoIsExact) {
    const Scene scene = [] {
        textures();
        for (i32 k = 0; k < 3; ++k) {
            rect(bgr(31, (u32)k * 10, 4), k_page15 * 64 + 8 + k * 4, 8 + k * 3, 12, 12);
            sprite({2, 0, 250, 0, false, -1, false, false}, 100 + k * 40, 300);
            rect(bgr(3, 9, (u32)k * 9), 0, 250, 8, 1);   // a CLUT entry drawn over, then used
            sprite({0, 0, 250, 0, true, -1, false, false}, 100 + k * 40, 340);
        }
    };
    EXPECT_TRUE(exact_but_stp(opengl(scene, 1), software(scene), "textured_feedback"));
}

// Textured triangles (rotated, skewed, magnified), tinted and scaled
// sprites: the edge class over cells of 64.
TEST_F(GlTexturedDraw, TrianglesAndScaledSpritesAreInTheEdgeClass) {
    struct Tri {
        i32 x[3], y[3], u[3], v[3];
        u32 color;
    };
    const Tri tris[] = {
        {{4, 60, 10}, {6, 14, 58}, {0, 40, 8}, {0, 6, 50}, 0x808080},     // rotated
        {{2, 61, 30}, {2, 2, 61}, {10, 70, 40}, {10, 10, 70}, 0x808080},  // upright
        {{5, 50, 20}, {5, 30, 60}, {0, 12, 4}, {0, 3, 15}, 0x808080},     // magnified
        {{3, 62, 40}, {40, 3, 60}, {90, 20, 60}, {30, 80, 100}, 0x406080}, // skewed, tinted
    };
    std::vector<Cell> cells;
    const Scene scene = [&] {
        textures();
        gradients();
        mask_bits(false, false);
        for (i32 depth = 0; depth < 3; ++depth)
            for (size_t t = 0; t < std::size(tris); ++t) {
                const i32 cx = (i32)(depth * 4 + t) * 64, cy = 300;
                const Tri& q = tris[t];
                const i32 page = depth == 0 ? k_page4 : depth == 1 ? k_page8 : k_page15;
                const u32 tpage = (u32)(page | depth << 7) << 16, clut = (u32)(252 << 6 | 1) << 16;
                gp0({0x24000000u | q.color, xy(cx + q.x[0], cy + q.y[0]), clut | (u32)q.v[0] << 8 | (u32)q.u[0],
                     xy(cx + q.x[1], cy + q.y[1]), tpage | (u32)q.v[1] << 8 | (u32)q.u[1],
                     xy(cx + q.x[2], cy + q.y[2]), (u32)q.v[2] << 8 | (u32)q.u[2]});
                // A scaled, tinted sprite below it.
                const i32 sy = cy + 80;
                gp0({0x2C000000u | q.color, xy(cx + 4, sy), clut | 0u, xy(cx + 60, sy), tpage | 20u,
                     xy(cx + 4, sy + 40), 30u << 8, xy(cx + 60, sy + 40), 30u << 8 | 20u});
            }
    };
    const Vram want = software(scene);
    Vram background = want;
    {
        gpu_on(&sw_backend, RENDERER_SOFTWARE);
        textures();
        gradients();
        background = read_vram();
    }
    for (i32 k = 0; k < 12; ++k) {
        cells.push_back({k * 64, 300, k * 64 + 63, 363});
        cells.push_back({k * 64, 380, k * 64 + 63, 443});
    }
    const Vram got = without_stp_bits(opengl(scene, 1), want);
    EXPECT_TRUE(vram_edge(got, want, background, cells, "textured_triangles"));
}

// Filter modes 1-3 and LOD: no GL error, and every pixel the nearest draw
// leaves alone (a transparent texel) stays so, and every other keeps the
// STP decision (bit 15) of the nearest draw. The bilinear filter takes
// its base texel half a pixel on and weighs STP among its taps: it is
// held to that on the sprites only, where its taps fall on the base
// texel. Sprites, and minified triangles with perspective weights (3D, so
// LOD applies).
TEST_F(GlTexturedDraw, FiltersAndLodKeepTheBaseTexelsCutOutAndStp) {
    const Scene scene = [] {
        textures();
        for (i32 depth = 0; depth < 3; ++depth) {
            sprite({depth, 0, 250, 0, true, -1, false, false}, 10 + depth * 40, 300);
            const i32 page = depth == 0 ? k_page4 : depth == 1 ? k_page8 : k_page15;
            const u32 tpage = (u32)(page | depth << 7);
            renderer_set_texture_color(128, 128, 128, true);
            renderer_set_perspective_w(true, 1.0f, 1.0f, 1.0f);
            renderer_draw_textured_triangle(200 + depth * 70, 300, 0, 0, 230 + depth * 70, 304, 200, 20,
                                            206 + depth * 70, 330, 30, 220, 0, 250, tpage);
        }
    };
    ASSERT_TRUE(start_opengl(1));
    textures();
    const Vram background = read_vram();
    ASSERT_TRUE(start_opengl(1));
    scene();
    const Vram nearest = read_vram();
    for (i32 mode = 0; mode <= 3; ++mode)
        for (i32 lod : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "filter " << mode << " lod " << lod);
            ASSERT_TRUE(start_opengl(1));
            texture_lod(lod, 8);
            renderer_set_texture_filter((u32)mode);
            scene();
            const Vram got = read_vram();
            renderer_set_texture_filter(0);
            texture_lod(0, 1);
            size_t bad = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                if (mode == 1 && i % 1024 >= 200) continue;
                const bool cut = nearest[i] == background[i], now_cut = got[i] == background[i];
                if (cut != now_cut && !(cut && got[i] == nearest[i])) ++bad;
                if (!cut && (got[i] & 0x8000) != (nearest[i] & 0x8000)) ++bad;
            }
            EXPECT_EQ(bad, 0u);
            EXPECT_FALSE(gl_drain_errors());
        }
}

TEST_F(GlTexturedDraw, GoldenTextureAndMaskScenesMatchTheSoftwareTable) {
    for (const char* name : {"textures", "mask"}) {
        SCOPED_TRACE(name);
        const Scene scene = [&] { feed_stream(golden_dir() + "/" + name + ".gp0"); };
        const Vram want = software(scene);
        const Vram bg(want.size(), want[0]);   // both scenes start with a fill of the whole VRAM
        const Vram got = without_stp_bits(opengl(scene, 1), want);
        EXPECT_TRUE(vram_edge(got, want, bg, {{0, 0, 1023, 511}}, std::string("golden_") + name));
    }
}
}  // namespace
