// The rasteriser on its own: a plain VRAM array, a draw state and a view.
// Coverage of flat triangles and rectangles is compared pixel for pixel with
// a brute-force reference; the per-pixel rules are checked on small cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "gpu/sw/sw_raster.h"
#include "tests/gpu/sw/raster_reference.h"

namespace {

constexpr int W = 1024, H = 512;
constexpr u16 BACK = 0x1234;   // background: never a colour drawn below

class RasterTest : public ::testing::Test {
protected:
    std::vector<u16> vram = std::vector<u16>(W * H, BACK);
    SwDrawState d{};
    SwSurface view{};

    void SetUp() override {
        d.vram = vram.data();
        d.tex_r = d.tex_g = d.tex_b = 16;
        view = {vram.data(), W, H, 1, 0, 0, W - 1, H - 1};
    }
    u16& px(int x, int y) { return vram[(size_t)y * W + x]; }
    void clear(u16 v = BACK) { std::fill(vram.begin(), vram.end(), v); }
    void clip(int l, int t, int r, int b) {
        view.clip_left = l, view.clip_top = t, view.clip_right = r, view.clip_bottom = b;
    }
    void flat(const int* xs, const int* ys, u16 c) {
        SwTriangle t{};
        t.kind = SW_TRI_FLAT;
        t.color = c;
        for (int i = 0; i < 3; ++i) t.v[i].x = xs[i], t.v[i].y = ys[i];
        sw_raster_triangle(d, view, t);
    }
    // Compares the whole VRAM with the reference coverage inside the clip.
    void expect_triangle(const int* xs, const int* ys, const char* what) {
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool in = x >= view.clip_left && x <= view.clip_right &&
                                y >= view.clip_top && y <= view.clip_bottom &&
                                raster_ref::triangle_covers(xs, ys, x, y);
                if ((px(x, y) == 0x7C1F) != in && wrong++ < 3)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") "
                                  << (in ? "missed" : "drawn outside");
            }
        EXPECT_EQ(wrong, 0) << what;
    }
};

TEST_F(RasterTest, SmallRightTriangleSpans) {
    const int xs[3] = {0, 4, 0}, ys[3] = {0, 0, 4};
    flat(xs, ys, 0x7C1F);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(px(x, y) == 0x7C1F, y < 4 && x < 4 - y) << x << "," << y;
}

TEST_F(RasterTest, FlatTrianglesMatchTheReference) {
    struct Case {
        const char* what;
        int xs[3], ys[3];
        int clip[4];
    };
    const Case cases[] = {
        {"flat top", {10, 50, 30}, {10, 10, 40}, {0, 0, 1023, 511}},
        {"flat bottom", {30, 10, 50}, {5, 40, 40}, {0, 0, 1023, 511}},
        {"thin sliver", {0, 200, 1}, {0, 3, 100}, {0, 0, 1023, 511}},
        {"collinear", {0, 10, 20}, {0, 10, 20}, {0, 0, 1023, 511}},
        {"one row", {3, 9, 20}, {7, 8, 7}, {0, 0, 1023, 511}},
        {"negative corner", {-30, 40, -5}, {-20, 10, 60}, {0, 0, 1023, 511}},
        {"clipped", {-100, 300, 120}, {-50, 20, 400}, {17, 9, 250, 300}},
        {"1023 wide", {0, 1023, 400}, {0, 200, 511}, {0, 0, 1023, 511}},
        {"steep", {500, 501, 499}, {0, 511, 300}, {0, 0, 1023, 511}},
    };
    for (const Case& c : cases) {
        clear();
        clip(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
        flat(c.xs, c.ys, 0x7C1F);
        expect_triangle(c.xs, c.ys, c.what);
    }
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> cx(-60, 1080), cy(-40, 560), small(-20, 20);
    for (int n = 0; n < 40; ++n) {
        int xs[3], ys[3];
        const bool tiny = n % 2;
        const int bx = cx(rng), by = cy(rng);
        for (int i = 0; i < 3; ++i) {
            xs[i] = tiny ? bx + small(rng) : cx(rng);
            ys[i] = tiny ? by + small(rng) : cy(rng);
        }
        if (std::max({xs[0], xs[1], xs[2]}) - std::min({xs[0], xs[1], xs[2]}) > 1023 ||
            std::max({ys[0], ys[1], ys[2]}) - std::min({ys[0], ys[1], ys[2]}) > 511)
            continue;   // the GPU never passes these
        clear();
        clip(n % 5 * 37, n % 3 * 21, 1023 - n % 7 * 50, 511 - n % 4 * 33);
        flat(xs, ys, 0x7C1F);
        expect_triangle(xs, ys, ("random " + std::to_string(n)).c_str());
    }
}

// Additive blending of colour 1 counts how often each pixel is written.
TEST_F(RasterTest, SharedEdgesAreDrawnOnceWithoutGaps) {
    d.semi_on = 1, d.semi_mode = 1;
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> r(-30, 30);
    for (int n = 0; n < 30; ++n) {
        clear(0);
        // A fan of triangles around a shared centre, closing on itself.
        const int cx = 200 + r(rng), cy = 150 + r(rng);
        int rim_x[8], rim_y[8];
        const int dir[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
        for (int i = 0; i < 8; ++i) {
            rim_x[i] = cx + dir[i][0] * (60 + r(rng)) + r(rng) / 3;
            rim_y[i] = cy + dir[i][1] * (60 + r(rng)) + r(rng) / 3;
        }
        for (int i = 0; i < 8; ++i) {
            const int xs[3] = {cx, rim_x[i], rim_x[(i + 1) % 8]};
            const int ys[3] = {cy, rim_y[i], rim_y[(i + 1) % 8]};
            flat(xs, ys, 0x0001);
        }
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                ASSERT_LE(px(x, y), 1) << "pixel (" << x << ", " << y << ") drawn twice, fan " << n;
                for (int i = 0; i < 8; ++i) {
                    const int next = (i + 1) % 8;
                    // Points on a spoke shared by two triangles must be drawn.
                    const int64_t cross = (int64_t)(rim_x[i] - cx) * (y - cy) -
                                          (int64_t)(rim_y[i] - cy) * (x - cx);
                    const int xs[3] = {cx, rim_x[i], rim_x[next]}, ys[3] = {cy, rim_y[i], rim_y[next]};
                    // Strictly between the centre and the rim vertex.
                    const int64_t dot = (int64_t)(x - cx) * (rim_x[i] - cx) +
                                        (int64_t)(y - cy) * (rim_y[i] - cy);
                    const int64_t len2 = (int64_t)(rim_x[i] - cx) * (rim_x[i] - cx) +
                                         (int64_t)(rim_y[i] - cy) * (rim_y[i] - cy);
                    const bool on_spoke = cross == 0 && dot > 0 && dot < len2;
                    if (raster_ref::strictly_inside(xs, ys, 3, x, y) || on_spoke)
                        ASSERT_EQ(px(x, y), 1) << "gap at (" << x << ", " << y << "), fan " << n;
                }
            }
    }
}

TEST_F(RasterTest, FlatRectanglesMatchTheReference) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pos(-50, 1050), size(0, 300);
    for (int n = 0; n < 40; ++n) {
        clear();
        clip(n % 4 * 100, n % 3 * 60, 1023 - n % 5 * 90, 511 - n % 2 * 100);
        const int x = pos(rng), y = pos(rng) / 2, w = size(rng), h = size(rng) / 2;
        sw_raster_flat_rect(d, view, x, y, w, h, 0x7C1F);
        for (int py = 0; py < H; ++py)
            for (int pxx = 0; pxx < W; ++pxx) {
                const bool in = pxx >= x && pxx < x + w && py >= y && py < y + h &&
                                pxx >= view.clip_left && pxx <= view.clip_right &&
                                py >= view.clip_top && py <= view.clip_bottom;
                ASSERT_EQ(px(pxx, py) == 0x7C1F, in)
                    << "rect " << n << " (" << x << "," << y << "," << w << "," << h << ") at "
                    << pxx << "," << py;
            }
    }
}

TEST_F(RasterTest, BlendEquationsClampPerChannel) {
    struct Case {
        int mode;
        u16 back, front, want;
    };
    const Case cases[] = {
        {0, 0x0000 | 10, 21, 15},                  // average, floor
        {0, 31 << 10 | 1 << 5, 1 << 10 | 3 << 5, 16 << 10 | 2 << 5},
        {1, 20, 20, 31},                           // saturates at 31
        {1, 3 << 5 | 4, 5 << 5 | 6, 8 << 5 | 10},
        {2, 5, 9, 0},                              // brighter foreground gives 0
        {2, 31 << 10 | 9, 1 << 10 | 5, 30 << 10 | 4},
        {3, 30, 16, 31},                           // B + F/4, clamped
        {3, 10 << 5, 7 << 5, 11 << 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sw_blend(c.back, c.front, c.mode), c.want) << "mode " << c.mode;
        // Through a primitive: semi-transparent flat rectangle.
        px(0, 0) = c.back;
        d.semi_on = 1, d.semi_mode = c.mode;
        sw_raster_flat_rect(d, view, 0, 0, 1, 1, c.front);
        EXPECT_EQ(px(0, 0), c.want) << "mode " << c.mode;
    }
}

// A small 4-bit texture page at x 64, y 0 with its CLUT at (0, 500).
class TextureTest : public RasterTest {
protected:
    SwTexture tex4 = sw_texture(0, 500, 1);   // page x 64, 4-bit
    void SetUp() override {
        RasterTest::SetUp();
        for (int i = 0; i < 16; ++i) px(i, 500) = (u16)(0x0400 + i);   // CLUT entry i
    }
    // Raw textured 1:1 rectangle of one pixel at (600, 300) sampling (u, v).
    u16 sample(const SwTexture& t, u32 u, u32 v) {
        px(600, 300) = BACK;
        sw_raster_textured_rect(d, view, 600, 300, 1, 1, u, v, t);
        return px(600, 300);
    }
};

TEST_F(TextureTest, FourBitTexelsLookUpTheClut) {
    px(65, 3) = 0x00A0;   // texels u 4..7 of row 3: 0, 0xA, 0, 0
    d.tex_raw = 1;
    EXPECT_EQ(sw_fetch_texel(d, tex4, 5, 3), 0x040A);
    EXPECT_EQ(sample(tex4, 5, 3), 0x040A);
    EXPECT_EQ(sample(tex4, 4, 3), 0x0400);
}

TEST_F(TextureTest, EightAndFifteenBitPages) {
    const SwTexture tex8 = sw_texture(16, 499, 1 | 1 << 7);
    const SwTexture tex15 = sw_texture(0, 0, 2 | 1 << 4 | 2 << 7);   // x 128, y 256
    px(64 + 2, 9) = 0x3700;   // 8-bit index of u 5 is the high byte
    px(16 + 0x37, 499) = 0x1111;
    px(128 + 200, 256 + 10) = 0x2222;
    EXPECT_EQ(sw_fetch_texel(d, tex8, 5, 9), 0x1111);
    EXPECT_EQ(sw_fetch_texel(d, tex15, 200, 10), 0x2222);
    EXPECT_EQ(sw_texture(0, 0, 3 << 7).depth, 2u) << "depth code 3 reads direct colour";
}

TEST_F(TextureTest, TextureWindowReplacesMaskedBits) {
    const SwTexture t15 = sw_texture(0, 0, 2 << 7);
    for (int u = 0; u < 32; ++u) px(u, 0) = (u16)(0x100 + u);
    d.tw_mask_x = 1, d.tw_offset_x = 1;   // bit 3 of u forced to 1
    EXPECT_EQ(sw_fetch_texel(d, t15, 0, 0), 0x108);
    EXPECT_EQ(sw_fetch_texel(d, t15, 7, 0), 0x10F);
    EXPECT_EQ(sw_fetch_texel(d, t15, 9, 0), 0x109);
    d.tw_offset_x = 0;                    // bit 3 forced to 0
    EXPECT_EQ(sw_fetch_texel(d, t15, 12, 0), 0x104);
}

TEST_F(TextureTest, TransparentAndBlackTexels) {
    const SwTexture t15 = sw_texture(0, 0, 2 << 7);
    px(0, 0) = 0x0000, px(1, 0) = 0x8000;
    d.tex_raw = 1;
    EXPECT_EQ(sample(t15, 0, 0), BACK) << "0x0000 writes nothing";
    EXPECT_EQ(sample(t15, 1, 0), 0x0000) << "0x8000 is opaque black";
    d.semi_on = 1, d.semi_mode = 1;
    px(600, 300) = 5;
    sw_raster_textured_rect(d, view, 600, 300, 1, 1, 1, 0, t15);
    EXPECT_EQ(px(600, 300), 5) << "0x8000 blends (B + 0)";
    px(2, 0) = 0x0003;   // no bit 15: drawn opaque even with blending on
    px(600, 300) = 5;
    sw_raster_textured_rect(d, view, 600, 300, 1, 1, 2, 0, t15);
    EXPECT_EQ(px(600, 300), 3);
}

TEST_F(TextureTest, ModulationByTheTextureColour) {
    const SwTexture t15 = sw_texture(0, 0, 2 << 7);
    px(0, 0) = 8 | 20 << 5 | 31 << 10;
    EXPECT_EQ(sample(t15, 0, 0), px(0, 0)) << "128 (16 after the shift) is neutral";
    d.tex_r = d.tex_g = d.tex_b = 255 >> 3;
    EXPECT_EQ(sample(t15, 0, 0), 15 | 31 << 5 | 31 << 10);
    d.tex_r = 64 >> 3;
    EXPECT_EQ(sample(t15, 0, 0) & 31, 4);
    d.tex_raw = 1;
    EXPECT_EQ(sample(t15, 0, 0), px(0, 0)) << "raw texels are not modulated";
}

TEST_F(RasterTest, MaskBitsForEveryPrimitiveKind) {
    const SwTexture t15 = sw_texture(0, 0, 2 << 7);
    for (int u = 0; u < 64; ++u)
        for (int v = 0; v < 64; ++v) px(u, v) = 0x8000 | 0x0123;   // semi texels
    auto draw_all = [&] {
        const int xs[3] = {300, 340, 300}, ys[3] = {100, 100, 140};
        SwTriangle t{};
        for (int i = 0; i < 3; ++i) t.v[i] = {xs[i], ys[i], (f32)i * 20, (f32)(i == 2) * 20, 1, 9, 9, 9};
        for (SwTriKind k : {SW_TRI_FLAT, SW_TRI_SHADED, SW_TRI_TEXTURED, SW_TRI_TEXTURED_SHADED}) {
            t.kind = k, t.tex = t15, t.color = 0x0421;
            sw_raster_triangle(d, view, t);
        }
        sw_raster_flat_rect(d, view, 300, 100, 40, 40, 0x0421);
        sw_raster_textured_rect(d, view, 300, 100, 40, 40, 0, 0, t15);
        sw_raster_scaled_rect(d, view, 300, 100, 40, 40, 0, 0, 20, 20, t15);
        sw_raster_line(d, view, 300, 100, 0x0421, 339, 139, 0x0421, false, 0);
        sw_raster_line(d, view, 339, 100, 0x0421, 300, 139, 0x7FFF, true, 0);
    };
    // set_mask: every written pixel gets bit 15, blended or not.
    for (int semi = 0; semi < 2; ++semi) {
        for (int y = 100; y < 140; ++y)
            for (int x = 300; x < 340; ++x) px(x, y) = 0x0842;
        d.set_mask = 1, d.semi_on = semi, d.semi_mode = 1;
        draw_all();
        for (int y = 100; y < 140; ++y)
            for (int x = 300; x < 340; ++x) ASSERT_TRUE(px(x, y) & 0x8000) << x << "," << y;
    }
    // check_mask: pixels with bit 15 survive.
    d.set_mask = 0, d.check_mask = 1, d.semi_on = 0;
    for (int y = 100; y < 140; ++y)
        for (int x = 300; x < 340; ++x) px(x, y) = (x + y) % 2 ? 0x8777 : 0x0777;
    draw_all();
    for (int y = 100; y < 140; ++y)
        for (int x = 300; x < 340; ++x)
            if ((x + y) % 2) ASSERT_EQ(px(x, y), 0x8777) << x << "," << y;
            else ASSERT_NE(px(x, y), 0x0777) << x << "," << y;
    // Without set_mask a texel's own bit 15 is not written.
    d.check_mask = 0;
    sw_raster_textured_rect(d, view, 0, 200, 4, 4, 0, 0, t15);
    EXPECT_EQ(px(1, 201), 0x0123);
}

TEST_F(RasterTest, GouraudAcrossARow) {
    // Red 0 at x 0 and 31 at x 32 along row 0: pixel x gets trunc(x / 32 * 31).
    SwTriangle t{};
    t.kind = SW_TRI_SHADED;
    t.v[0] = {0, 0, 0, 0, 1, 0, 0, 0};
    t.v[1] = {32, 0, 0, 0, 1, 31, 0, 0};
    t.v[2] = {0, 32, 0, 0, 1, 0, 31, 0};
    sw_raster_triangle(d, view, t);
    for (int x = 0; x < 32; ++x) EXPECT_EQ(px(x, 0), (31 * x) / 32) << x;
    // Down the left edge green grows by trunc(31 * y / 32).
    for (int y = 0; y < 32; ++y) EXPECT_EQ((px(0, y) >> 5) & 31, (31 * y) / 32) << y;
}

TEST_F(TextureTest, TexturedTriangleFollowsTheTexture) {
    // A 15-bit texture whose texel encodes (u, v): texel = u | v << 8 (bit 15 clear).
    const SwTexture t15 = sw_texture(0, 0, 2 << 7);
    for (int v = 0; v < 64; ++v)
        for (int u = 0; u < 64; ++u) px(u, v) = (u16)(u | v << 8);
    px(0, 0) = 0x4000;   // keep texel (0, 0) opaque; u 0 v 0 decodes as below
    d.tex_raw = 1;
    SwTriangle t{};
    t.kind = SW_TRI_TEXTURED;
    t.tex = t15;
    t.raw = true;
    // u = x - 500, v = y - 100, affine.
    const int xs[3] = {500, 560, 510}, ys[3] = {100, 110, 160};
    for (int i = 0; i < 3; ++i) t.v[i] = {xs[i], ys[i], (f32)(xs[i] - 500), (f32)(ys[i] - 100), 1, 0, 0, 0};
    sw_raster_triangle(d, view, t);
    // Each span interpolates between the edge values at its integer ends, so
    // a texel can fall one short of the exact affine value, never more, and
    // never runs backwards along a row.
    int drawn = 0;
    for (int y = 100; y < 160; ++y) {
        int last_u = -1;
        for (int x = 500; x < 560; ++x) {
            if (px(x, y) == BACK) continue;
            ++drawn;
            const int u = px(x, y) & 0xFF, v = (px(x, y) >> 8) & 0x3F;
            const int want_u = x - 500, want_v = y - 100;
            ASSERT_TRUE(u == want_u || u == want_u - 1) << x << "," << y << " u " << u;
            ASSERT_TRUE(v == want_v || v == want_v - 1) << x << "," << y << " v " << v;
            ASSERT_GE(u, last_u) << x << "," << y;
            last_u = u;
        }
    }
    EXPECT_GT(drawn, 1000);
    // Collinear textured triangles draw nothing.
    for (int i = 0; i < 3; ++i) t.v[i].x = 700 + i * 10, t.v[i].y = 100 + i * 10;
    sw_raster_triangle(d, view, t);
    for (int y = 100; y < 125; ++y)
        for (int x = 700; x < 725; ++x) ASSERT_EQ(px(x, y), BACK);
}

TEST_F(TextureTest, PerspectiveWeightsBendTheMapping) {
    const SwTexture t15 = sw_texture(0, 0, 2 << 7);
    for (int u = 0; u < 256; ++u) px(u, 0) = (u16)(0x4000 | u);
    SwTriangle t{};
    t.kind = SW_TRI_TEXTURED;
    t.tex = t15;
    t.raw = true;
    t.v[0] = {600, 100, 0, 0, 1, 0, 0, 0};
    t.v[1] = {700, 100, 100, 0, 1, 0, 0, 0};
    t.v[2] = {600, 102, 0, 0, 1, 0, 0, 0};
    t.perspective = true;
    sw_raster_triangle(d, view, t);
    EXPECT_EQ(px(650, 100) & 0xFF, 50) << "equal weights: affine";
    t.v[1].w = 0.25f;   // the far vertex is four times deeper
    sw_raster_triangle(d, view, t);
    // Halfway across the row: u = (0.5 * 100 * 0.25) / (0.5 + 0.5 * 0.25) = 20.
    EXPECT_EQ(px(650, 100) & 0xFF, 20);
}

TEST_F(TextureTest, RectangleSamplingAtScaleAndMirrored) {
    const SwTexture t15 = sw_texture(0, 0, 2 << 7);
    for (int u = 0; u < 256; ++u) px(u, 0) = (u16)(0x4000 | u);
    d.tex_raw = 1;
    SwSurface scaled = view;
    scaled.scale = 2;
    sw_raster_textured_rect(d, scaled, 600, 100, 8, 1, 10, 0, t15);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(px(600 + j, 100) & 0xFF, 10 + j / 2) << j;
    // u0 10, u1 2 over 8 pixels: 10, 9, ..., 3 (the far edge is not reached).
    sw_raster_scaled_rect(d, view, 600, 101, 8, 1, 10, 0, 2, 0, t15);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(px(600 + j, 101) & 0xFF, 10 - j) << j;
    // 4 texels over 8 pixels: each texel twice.
    sw_raster_scaled_rect(d, view, 600, 102, 8, 1, 20, 0, 24, 1, t15);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(px(600 + j, 102) & 0xFF, 20 + j / 2) << j;
    sw_raster_scaled_rect(d, view, 600, 103, 0, 1, 20, 0, 24, 1, t15);
    EXPECT_EQ(px(600, 103), BACK) << "no width, nothing drawn";
}

TEST_F(RasterTest, Lines) {
    sw_raster_line(d, view, 10, 5, 0x001F, 3, 5, 0x001F, false, 0);
    int count = 0;
    for (int x = 0; x < 20; ++x) count += px(x, 5) == 0x001F;
    EXPECT_EQ(count, 8) << "both ends drawn";
    EXPECT_EQ(px(3, 5), 0x001F);
    EXPECT_EQ(px(10, 5), 0x001F);
    // A steep line: one pixel per row, both ends.
    sw_raster_line(d, view, 100, 100, 0x03E0, 103, 110, 0x03E0, false, 0);
    for (int y = 100; y <= 110; ++y) {
        int in_row = 0;
        for (int x = 95; x < 110; ++x) in_row += px(x, y) == 0x03E0;
        EXPECT_EQ(in_row, 1) << y;
    }
    EXPECT_EQ(px(103, 110), 0x03E0);
    // Shaded: red 0 to 31 over 31 steps gives red k at step k.
    sw_raster_line(d, view, 200, 20, 0x0000, 231, 20, 0x001F, true, 0);
    for (int k = 0; k <= 31; ++k) EXPECT_EQ(px(200 + k, 20), k == 0 ? 0 : k) << k;
    // Clipped to the view's clip; a scaled view fills 2 x 2 blocks at x + shift.
    clip(0, 0, 301, 511);
    sw_raster_line(d, view, 295, 30, 0x7FFF, 305, 30, 0x7FFF, false, 0);
    EXPECT_EQ(px(301, 30), 0x7FFF);
    EXPECT_EQ(px(302, 30), BACK);
    clip(0, 0, 1023, 511);
    SwSurface scaled = view;
    scaled.scale = 2;
    sw_raster_line(d, scaled, 50, 100, 0x1111, 51, 100, 0x1111, false, 3);
    for (int x = 106; x < 110; ++x)
        for (int y = 200; y < 202; ++y) EXPECT_EQ(px(x, y), 0x1111) << x << "," << y;
    EXPECT_EQ(px(105, 200), BACK);
    EXPECT_EQ(px(110, 200), BACK);
}

// End points at the ends of the 32-bit range: the walk takes the short way
// through the wrap (four points, none inside the view) and ends at once.
TEST_F(RasterTest, LineAcrossTheIntegerWrapEnds) {
    sw_raster_line(d, view, INT32_MAX - 1, 5, 0x001F, INT32_MIN + 1, 5, 0x7C00, true, 0);
    sw_raster_line(d, view, 5, INT32_MIN, 0x001F, 5, INT32_MAX, 0x001F, false, 0);
    sw_raster_line(d, view, 10, 6, 0x001F, 12, 6, 0x001F, false, INT32_MAX);
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 8; ++y) EXPECT_EQ(px(x, y), BACK) << x << "," << y;
}

TEST_F(TextureTest, BilinearFilter) {
    const SwTexture t15 = sw_texture(0, 0, 2 << 7);
    px(10, 0) = 0x0000 | 20;   // red 20
    px(11, 0) = 0x0000 | 10;   // red 10
    px(12, 0) = 0x8000 | 30;   // red 30, semi
    px(10, 1) = 20, px(11, 1) = 10, px(12, 1) = 0x8000 | 30;
    px(13, 0) = px(13, 1) = 0;   // transparent
    d.uv_min_u = 0, d.uv_max_u = 255, d.uv_min_v = 0, d.uv_max_v = 255;
    // At a texel centre only that texel counts.
    EXPECT_EQ(sw_sample_bilinear(d, t15, 11.5f, 0.5f), 10);
    // Halfway between texels 10 and 11 (and rows 0 and 1): the mean.
    EXPECT_EQ(sw_sample_bilinear(d, t15, 11.0f, 1.0f), 15);
    // Between 11 and 12: half the weight carries bit 15, so the result does.
    EXPECT_EQ(sw_sample_bilinear(d, t15, 12.0f, 1.0f), 0x8000 | 20);
    // A transparent centre gives a transparent sample; a transparent
    // neighbour takes no weight.
    EXPECT_EQ(sw_sample_bilinear(d, t15, 13.5f, 0.5f), -1);
    EXPECT_EQ(sw_sample_bilinear(d, t15, 13.0f, 1.0f), -1);
    EXPECT_EQ(sw_sample_bilinear(d, t15, 12.75f, 1.0f), 0x8000 | 30);
    // Without a window the taps stay inside the texel bounds.
    d.uv_min_u = 11, d.uv_max_u = 11;
    EXPECT_EQ(sw_sample_bilinear(d, t15, 11.0f, 1.0f), 10);
    EXPECT_EQ(sw_sample_bilinear(d, t15, 10.2f, 1.0f), 10);
}

// Long spans and rectangle rows are drawn in runs of texels: a pixel must
// not depend on where its span starts (a clip moves the start) nor on
// whether the fast opaque write or the per-pixel rules put it down.
class RunTest : public TextureTest {
protected:
    static constexpr int X0 = 300, Y0 = 100, WIDE = 200, TALL = 24;
    void SetUp() override {
        TextureTest::SetUp();
        // 15-bit, 8-bit and 4-bit pages with transparent texels, texels
        // with bit 15 and texels without it, in an irregular pattern.
        std::mt19937 rng(56);
        for (int v = 0; v < 256; ++v)
            for (int u = 0; u < 256; ++u) {
                const u32 r = rng();
                px(512 + u, 256 + v) = r % 7 == 0 ? 0 : (u16)(r & 0xFFFF);
            }
        for (int i = 0; i < 256; ++i) px(i, 498) = i % 9 == 0 ? 0 : (u16)(rng() & 0xFFFF);
    }
    void background() {
        for (int y = Y0; y < Y0 + TALL * 3; ++y)
            for (int x = 0; x < W; ++x) px(x, y) = (u16)((x * 37 + y * 11) ^ (x & 8 ? 0x8000 : 0));
    }
    std::vector<u16> area() {
        std::vector<u16> out;
        for (int y = Y0; y < Y0 + TALL * 3; ++y)
            for (int x = 0; x < W; ++x) out.push_back(px(x, y));
        return out;
    }
    // The area drawn with clip_left at each start in turn, compared with the
    // unclipped drawing to the right of that start.
    template <typename Draw>
    void expect_start_independent(Draw draw, const char* what) {
        background();
        draw();
        const std::vector<u16> whole = area();
        for (int start : {X0 + 1, X0 + 2, X0 + 63, X0 + 64, X0 + 65, X0 + 129}) {
            background();
            clip(start, 0, W - 1, H - 1);
            draw();
            clip(0, 0, W - 1, H - 1);
            const std::vector<u16> part = area();
            for (int y = 0; y < TALL * 3; ++y)
                for (int x = start; x < W; ++x)
                    ASSERT_EQ(part[(size_t)y * W + x], whole[(size_t)y * W + x])
                        << what << ": start " << start << " pixel (" << x << ", " << Y0 + y << ")";
        }
    }
};

TEST_F(RunTest, TexturedTrianglesDoNotDependOnWhereTheSpanStarts) {
    const SwTexture pages[3] = {sw_texture(0, 498, 8 | 1 << 4), sw_texture(0, 498, 8 | 1 << 4 | 1 << 7),
                                sw_texture(0, 0, 8 | 1 << 4 | 2 << 7)};
    struct Mode {
        bool shaded, persp, raw;
        int semi, semi_mode, check_mask, set_mask;
        u8 tint;
    };
    const Mode modes[] = {
        {false, false, true, 0, 0, 0, 0, 16},  {true, false, false, 0, 0, 0, 1, 16},
        {false, true, false, 0, 0, 0, 0, 9},   {true, true, false, 1, 0, 0, 0, 16},
        {false, false, false, 1, 1, 0, 0, 20}, {true, false, true, 1, 2, 1, 0, 16},
        {false, true, true, 1, 3, 1, 1, 16},   {true, true, false, 0, 0, 1, 0, 16},
    };
    for (const SwTexture& tex : pages)
        for (const Mode& m : modes) {
            SwTriangle t{};
            t.kind = m.shaded ? SW_TRI_TEXTURED_SHADED : SW_TRI_TEXTURED;
            t.tex = tex, t.raw = m.raw, t.perspective = m.persp;
            t.v[0] = {X0, Y0, 3, 7, 1.0f, 2, 31, 9};
            t.v[1] = {X0 + WIDE + 40, Y0 + 5, 230, 40, 0.3f, 30, 4, 16};
            t.v[2] = {X0 - 10, Y0 + TALL * 3, 20, 250, 0.7f, 17, 12, 28};
            d.semi_on = m.semi, d.semi_mode = m.semi_mode;
            d.check_mask = m.check_mask, d.set_mask = m.set_mask;
            d.tex_r = d.tex_g = d.tex_b = m.tint;
            expect_start_independent([&] { sw_raster_triangle(d, view, t); }, "triangle");
        }
}

TEST_F(RunTest, TexturedRectanglesDoNotDependOnWhereTheRowStarts) {
    const SwTexture t15 = sw_texture(0, 0, 8 | 1 << 4 | 2 << 7), t4 = sw_texture(0, 498, 8 | 1 << 4);
    for (int scale : {1, 2, 3})
        for (int semi = 0; semi < 2; ++semi) {
            SwSurface scaled = view;
            scaled.scale = scale;
            d.semi_on = semi, d.semi_mode = 2, d.tex_raw = !semi;
            d.tex_r = 12;
            for (const SwTexture& tex : {t15, t4}) {
                expect_start_independent(
                    [&] {
                        view.scale = scale;
                        sw_raster_textured_rect(d, view, X0, Y0, WIDE, TALL, 250, 3, tex);
                        view.scale = 1;
                    },
                    "rectangle");
            }
            // Each texel covers `scale` view pixels, from u 250 across the wrap at 256.
            background();
            d.semi_on = 0, d.tex_raw = 1;
            sw_raster_textured_rect(d, scaled, X0, Y0, WIDE, 1, 250, 3, t15);
            for (int j = 0; j < WIDE; ++j) {
                const u16 texel = sw_fetch_texel(d, t15, (250 + j / scale) & 0xFF, 3);
                if (texel) {
                    ASSERT_EQ(px(X0 + j, Y0), texel & 0x7FFF) << "scale " << scale << " j " << j;
                }
            }
        }
}

// Drawing into the texture page or the CLUT it reads: each pixel sees the
// ones drawn before it, as when pixels are drawn one at a time. A row
// textured from itself one texel behind smears its first texel along.
TEST_F(RunTest, DrawingOverItsOwnTexelsSeesEachPixelDrawnBeforeIt) {
    const SwTexture t15 = sw_texture(0, 0, 8 | 1 << 4 | 2 << 7);   // page (512, 256)
    d.tex_raw = 1;
    for (int x = 512; x < 700; ++x) px(x, 256) = (u16)(0x100 + x);
    const u16 first = px(512, 256);
    sw_raster_textured_rect(d, view, 513, 256, 150, 1, 0, 0, t15);
    for (int x = 513; x < 663; ++x) ASSERT_EQ(px(x, 256), first) << "rectangle, x " << x;

    for (int x = 512; x < 700; ++x) px(x, 257) = (u16)(0x100 + x);
    SwTriangle t{};
    t.kind = SW_TRI_TEXTURED, t.tex = t15, t.raw = true;
    t.v[0] = {513, 257, 0, 1, 1, 0, 0, 0};
    t.v[1] = {663, 257, 150, 1, 1, 0, 0, 0};
    t.v[2] = {513, 258, 0, 1, 1, 0, 0, 0};
    sw_raster_triangle(d, view, t);
    const u16 row_first = px(512, 257);
    for (int x = 513; x < 600; ++x) ASSERT_EQ(px(x, 257), row_first) << "triangle, x " << x;

    // A 4-bit page whose CLUT is the row being drawn: the CLUT entries the
    // pixels look up change as the row is drawn.
    const SwTexture t4 = sw_texture(520, 300, 8 | 1 << 4);   // page (512, 256), CLUT (520, 300)
    for (int x = 512; x < 540; ++x) px(x, 256) = 0x1111 * ((x - 512) % 15 + 1);   // texels 1..15
    for (int i = 0; i < 16; ++i) px(520 + i, 300) = (u16)(0x0200 + i);
    std::vector<u16> want(40);
    {
        std::vector<u16> row(vram.begin() + 300 * W, vram.begin() + 301 * W);
        for (int j = 0; j < 40; ++j) {
            const u32 index = (px(512 + j / 4, 256) >> ((j & 3) * 4)) & 0xF;
            want[(size_t)j] = row[520 + index];
            row[510 + j] = want[(size_t)j] & 0x7FFF;
        }
    }
    sw_raster_textured_rect(d, view, 510, 300, 40, 1, 0, 0, t4);
    for (int j = 0; j < 40; ++j) ASSERT_EQ(px(510 + j, 300), want[(size_t)j] & 0x7FFF) << "CLUT row, j " << j;
}

TEST(RasterBounds, TriangleAndRectangleTexelBounds) {
    SwDrawState d{};
    struct Case {
        const char* what;
        int xs[3], ys[3];
        u32 us[3], vs[3];
        bool persp;
        int min_u, max_u, min_v, max_v;
    };
    const Case cases[] = {
        // u grows with x only, v with y only: the far texel of each is left out.
        {"axis aligned", {0, 16, 0}, {0, 0, 16}, {0, 16, 0}, {0, 0, 16}, false, 0, 15, 0, 15},
        {"winding reversed", {0, 0, 16}, {0, 16, 0}, {0, 0, 16}, {0, 16, 0}, false, 0, 15, 0, 15},
        {"u shrinks with x", {0, 16, 0}, {0, 0, 16}, {40, 24, 40}, {5, 5, 5}, false, 25, 40, 5, 5},
        {"u along both axes", {0, 16, 0}, {0, 0, 16}, {0, 16, 16}, {0, 0, 0}, false, 0, 16, 0, 0},
        {"perspective keeps the plain range", {0, 16, 0}, {0, 0, 16}, {0, 16, 0}, {0, 0, 16}, true, 0, 16, 0, 16},
    };
    for (const Case& c : cases) {
        sw_set_uv_bounds_triangle(&d, c.xs, c.ys, c.us, c.vs, c.persp);
        EXPECT_EQ(d.uv_min_u, c.min_u) << c.what;
        EXPECT_EQ(d.uv_max_u, c.max_u) << c.what;
        EXPECT_EQ(d.uv_min_v, c.min_v) << c.what;
        EXPECT_EQ(d.uv_max_v, c.max_v) << c.what;
    }
    sw_set_uv_bounds_rect(&d, 10, 4, 2, 4);
    EXPECT_EQ(d.uv_min_u, 3);
    EXPECT_EQ(d.uv_max_u, 10);
    EXPECT_EQ(d.uv_min_v, 4);
    EXPECT_EQ(d.uv_max_v, 4);
    sw_set_uv_bounds_rect(&d, 200, 0, 300, 8);   // crosses 256: whole range
    EXPECT_EQ(d.uv_min_u, 0);
    EXPECT_EQ(d.uv_max_u, 255);
    EXPECT_EQ(d.uv_max_v, 7);
}

}  // namespace
