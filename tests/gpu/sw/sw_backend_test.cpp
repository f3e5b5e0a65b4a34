// The software backend: setters, block operations with wrap and the mask
// bits, display output, the shadow at scales 2-4, wide surfaces, and the
// passes that carry primitives into the shadow and the wide target.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gpu/sw/sw_backend.h"
#include "gpu/sw/sw_raster.h"

namespace {

constexpr int W = 1024, H = 512;

class SwBackendTest : public ::testing::Test {
protected:
    std::vector<u16> vram = std::vector<u16>(W * H, 0);
    void SetUp() override {
        sw_set_scale(1);
        sw_configure_wide_surface(0, 0);
        sw_set_authority_mode(false);
        sw_init(vram.data());
    }
    void TearDown() override {
        sw_set_scale(1);
        sw_configure_wide_surface(0, 0);
        sw_set_wide_window(false, 0, 0, 0);
        sw_set_authority_mode(false);
    }
    u16& px(int x, int y) { return vram[(size_t)y * W + x]; }
    // A shadow pixel read back through the hi-res display output.
    u32 shadow_argb(int sx, int sy) {
        const int k = (int)sw_get_scale();
        std::vector<u32> out(k * k);
        sw_render_display_hires(out.data(), k * 4, sx / k, sy / k, 1, 1);
        return out[(sy % k) * k + sx % k];
    }
};

u32 argb(u16 p) {
    const u32 r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    return 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
}

TEST_F(SwBackendTest, ScaleIsClampedAndMakesTheShadow) {
    sw_set_scale(7);
    EXPECT_EQ(sw_get_scale(), 4u);
    std::vector<u32> out(16);
    EXPECT_EQ(sw_render_display_hires(out.data(), 16, 0, 0, 1, 1), 16) << "4 x 4 pixels";
    sw_set_scale(0);
    EXPECT_EQ(sw_get_scale(), 1u);
    EXPECT_EQ(sw_render_display_hires(out.data(), 16, 0, 0, 1, 1), 1) << "no shadow at 1x";
}

TEST_F(SwBackendTest, SettersAndTheirReadBack) {
    sw_set_draw_area(-5, 3, 2000, 700);
    i32 l, t, r, b;
    sw_get_draw_area(&l, &t, &r, &b);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(t, 3);
    EXPECT_EQ(r, 1023);
    EXPECT_EQ(b, 511);
    EXPECT_EQ(sw_set_texture_filter(3), 1u);
    EXPECT_EQ(sw_get_texture_filter(), 1u);
    sw_set_authority_mode(true);
    EXPECT_TRUE(sw_is_authority_mode());
    EXPECT_EQ(sw_get_texture_filter(), 0u) << "authority draws exactly at 1x";
    sw_set_authority_mode(false);
    EXPECT_EQ(sw_get_texture_filter(), 1u) << "the request comes back";
    EXPECT_EQ(sw_set_texture_filter(0), 0u);
    EXPECT_EQ(sw_set_perspective_w(true, 1.0f, 0.5f, 0.25f), 1);
    EXPECT_EQ(sw_set_perspective_w(true, 1.0f, 0.0f, 0.25f), 0) << "a weight of 0 is no weight";
}

TEST_F(SwBackendTest, FillWrapsAndIgnoresClipAndMask) {
    sw_set_draw_area(500, 500, 501, 501);
    sw_set_mask_bits(true, true);
    px(1021, 7) = 0x8000;
    sw_fill_rect(1020, 7, 8, 2, 0x001F);
    for (int x : {1020, 1021, 1022, 1023, 0, 1, 2, 3}) EXPECT_EQ(px(x, 7), 0x001F) << x;
    EXPECT_EQ(px(4, 7), 0);
    EXPECT_EQ(px(1019, 8), 0);
    sw_fill_rect(0, 511, 2, 2, 0x7C00);   // rows 511 and 0
    EXPECT_EQ(px(1, 511), 0x7C00);
    EXPECT_EQ(px(1, 0), 0x7C00);
    sw_fill_rect(100, 100, 0, 5, 0x1111);
    sw_fill_rect(100, 100, 5, 0, 0x1111);
    EXPECT_EQ(px(100, 100), 0);
}

TEST_F(SwBackendTest, CopyReadsRowsBeforeWritingAndHonoursMaskBits) {
    for (int i = 0; i < 4; ++i) px(i, 0) = (u16)(i + 1);
    sw_copy_rect(0, 0, 1, 0, 4, 1);
    EXPECT_EQ(px(0, 0), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(px(i + 1, 0), i + 1) << "shifted, not smeared";
    // Wraps at the right edge; set_mask forces bit 15; check_mask skips.
    px(10, 5) = 0x0AAA, px(11, 5) = 0x0BBB;
    px(0, 6) = 0x8123;
    sw_set_mask_bits(true, true);
    sw_copy_rect(10, 5, 1023, 6, 2, 1);
    EXPECT_EQ(px(1023, 6), 0x8AAA);
    EXPECT_EQ(px(0, 6), 0x8123) << "masked destination kept";
}

TEST_F(SwBackendTest, ShadowFollowsBlockOperations) {
    sw_set_scale(2);
    sw_init(vram.data());
    sw_fill_rect(16, 8, 16, 1, 0x001F);
    EXPECT_EQ(shadow_argb(32, 16), argb(0x001F));
    EXPECT_EQ(shadow_argb(63, 17), argb(0x001F));
    EXPECT_EQ(shadow_argb(64, 16), argb(0));
    sw_poke(1023, 511, 0x03E0);
    EXPECT_EQ(shadow_argb(2047, 1023), argb(0x03E0));
    // Copy moves the shadow block with the pixel; check_mask keeps both.
    sw_poke(40, 40, 0x8001);
    sw_set_mask_bits(false, true);
    sw_copy_rect(16, 8, 40, 40, 2, 1);
    EXPECT_EQ(px(40, 40), 0x8001);
    EXPECT_EQ(shadow_argb(80, 80), argb(0x0001));
    EXPECT_EQ(px(41, 40), 0x001F);
    EXPECT_EQ(shadow_argb(83, 81), argb(0x001F));
    // A whole-VRAM upload rebuilds the shadow by enlargement.
    std::vector<u16> image(W * H);
    for (int i = 0; i < W * H; ++i) image[i] = (u16)(i * 7);
    sw_oversize_upload(0, 0, W, H, image.data());
    EXPECT_EQ(px(5, 3), image[3 * W + 5]);
    EXPECT_EQ(shadow_argb(11, 7), argb(image[3 * W + 5]));
    // A wrapping upload goes pixel by pixel into both.
    const u16 block[4] = {1, 2, 3, 4};
    sw_oversize_upload(1023, 511, 2, 2, block);
    EXPECT_EQ(px(1023, 511), 1);
    EXPECT_EQ(px(0, 511), 2);
    EXPECT_EQ(px(1023, 0), 3);
    EXPECT_EQ(px(0, 0), 4);
    EXPECT_EQ(shadow_argb(1, 1), argb(4));
}

TEST_F(SwBackendTest, UploadsStorePixelsAsTheyAre) {
    sw_set_mask_bits(true, true);
    px(3, 3) = 0x8000;
    const u16 block[2] = {0x1234, 0x0567};
    sw_oversize_upload(3, 3, 2, 1, block);
    EXPECT_EQ(px(3, 3), 0x1234);
    EXPECT_EQ(px(4, 3), 0x0567);
    std::vector<u16> out(4);
    px(1023, 2) = 9;
    sw_vram_transfer_out(1023, 2, 2, 2, out.data());
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[1], px(0, 2));
    EXPECT_EQ(sw_vram_read(1024 + 3, 512 + 3), 0x1234) << "reads wrap";
}

TEST_F(SwBackendTest, DisplayOutputWithPitch) {
    px(0, 0) = 0x001F, px(1, 0) = 0x7FFF, px(0, 1) = 0x0000, px(1, 1) = 0x8000 | 0x03E0;
    u32 out[2 * 5] = {};
    EXPECT_EQ(sw_render_display(out, 5 * 4, 0, 0, 2, 2), 4);
    EXPECT_EQ(out[0], 0xFFFF0000u);
    EXPECT_EQ(out[1], 0xFFFFFFFFu);
    EXPECT_EQ(out[2], 0u) << "pitch leaves the gap alone";
    EXPECT_EQ(out[5], 0xFF000000u);
    EXPECT_EQ(out[6], 0xFF00FF00u);
    px(1023, 100) = 0x001F;
    EXPECT_EQ(sw_render_display(out, 8, 1023, 100, 2, 1), 2) << "wraps at the right edge";
    EXPECT_EQ(out[0], 0xFFFF0000u);
    EXPECT_EQ(out[1], argb(px(0, 100)));
    EXPECT_EQ(sw_render_display(out, 8, 0, 0, 0, 1), 0);
}

TEST_F(SwBackendTest, PrimitivesReachTheShadow) {
    sw_set_scale(2);
    sw_init(vram.data());
    sw_draw_flat_rect(10, 10, 1, 1, 0x001F);
    EXPECT_EQ(px(10, 10), 0x001F);
    for (int y = 20; y < 22; ++y)
        for (int x = 20; x < 22; ++x) EXPECT_EQ(shadow_argb(x, y), argb(0x001F)) << x << "," << y;
    EXPECT_EQ(shadow_argb(22, 20), argb(0));
    // Precise vertices: 1.5 at scale 2 lands on 3 in the shadow; the 1x
    // pass keeps the integer vertex.
    sw_set_precise_vertices(true, 0x18000, 0x10000 * 40, 0x10000 * 30, 0x10000 * 40, 0x18000,
                            0x10000 * 60);
    sw_draw_flat_triangle(1, 40, 30, 40, 1, 60, 0x03E0);
    EXPECT_EQ(px(1, 40), 0x03E0);
    EXPECT_EQ(shadow_argb(2, 80), argb(0)) << "shadow edge at 3";
    EXPECT_EQ(shadow_argb(3, 80), argb(0x03E0));
    // The precise vertices were used up by that triangle.
    sw_draw_flat_triangle(1, 70, 30, 70, 1, 90, 0x7C00);
    EXPECT_EQ(shadow_argb(2, 140), argb(0x7C00));
    // Lines fill a 2 x 2 block per point.
    sw_draw_flat_line(100, 100, 101, 100, 0x1111);
    EXPECT_EQ(shadow_argb(203, 201), argb(0x1111));
    EXPECT_EQ(shadow_argb(204, 201), argb(0));
}

TEST_F(SwBackendTest, WideSurfaces) {
    sw_configure_wide_surface(368, 24);
    for (u32 key : {0u, 320u, 640u, 100u}) EXPECT_EQ(sw_begin_wide_target(key), 1) << key;
    EXPECT_EQ(sw_begin_wide_target(900), 0) << "a fifth key gets no surface";
    EXPECT_EQ(sw_begin_wide_target(320), 1) << "known keys are found again";
    sw_end_wide_target();
    // Fills: whole rows, or the margins only.
    sw_fill_wide_rows(320, 10, 2, 0x001F);
    sw_fill_wide_columns(320, 20, 1, 0x03E0, 2);
    std::vector<u32> row(368);
    EXPECT_EQ(sw_render_wide_display(row.data(), 368 * 4, 320, 11, 1), 1);
    EXPECT_EQ(row[0], argb(0x001F));
    EXPECT_EQ(row[367], argb(0x001F));
    sw_render_wide_display(row.data(), 368 * 4, 320, 20, 1);
    EXPECT_EQ(row[343], argb(0));
    EXPECT_EQ(row[344], argb(0x03E0));
    EXPECT_EQ(sw_render_wide_display(row.data(), 368 * 4, 5, 0, 1), 0) << "unknown key";
    // The answer is the number of lines written, what the present takes as
    // the image's height; a pitch too short for a line writes nothing.
    std::vector<u32> rows(368 * 3, 0x12345678u);
    EXPECT_EQ(sw_render_wide_display(rows.data(), 368 * 4, 320, 9, 3), 3);
    EXPECT_EQ(rows[368 + 367], argb(0x001F)) << "line 10";
    std::fill(rows.begin(), rows.end(), 0x12345678u);
    EXPECT_EQ(sw_render_wide_display(rows.data(), 367 * 4, 320, 9, 3), 0);
    EXPECT_EQ(rows[0], 0x12345678u) << "nothing written";
    // Full dump needs room for the whole surface.
    std::vector<u32> all(368 * 512, 0x12345678u);
    u32 w = 0, h = 0;
    EXPECT_EQ(sw_wide_dump_full(all.data(), 368 * 512 - 1, &w, &h, 320), 0);
    EXPECT_EQ(all[0], 0x12345678u) << "nothing written";
    EXPECT_EQ(sw_wide_dump_full(all.data(), 368 * 512, &w, &h, 320), 368 * 512);
    EXPECT_EQ(w, 368u);
    EXPECT_EQ(h, 512u);
    EXPECT_EQ(all[10 * 368 + 5], argb(0x001F));
    // The same width keeps the surfaces; another width drops them.
    sw_configure_wide_surface(368, 20);
    EXPECT_EQ(sw_render_wide_display(row.data(), 368 * 4, 320, 11, 1), 1);
    sw_configure_wide_surface(400, 20);
    EXPECT_EQ(sw_render_wide_display(row.data(), 400 * 4, 320, 11, 1), 0);
}

TEST_F(SwBackendTest, PrimitivesReachTheWideTarget) {
    sw_configure_wide_surface(368, 24);   // a 320-wide display at x 320
    ASSERT_EQ(sw_begin_wide_target(320), 1);
    std::vector<u32> row(368);
    // A world primitive lands at x - key + extra.
    sw_draw_flat_rect(330, 50, 4, 1, 0x001F);
    sw_render_wide_display(row.data(), 368 * 4, 320, 50, 1);
    EXPECT_EQ(row[33], argb(0));
    for (int x = 34; x < 38; ++x) EXPECT_EQ(row[x], argb(0x001F)) << x;
    EXPECT_EQ(row[38], argb(0));
    // A rectangle over the whole display is drawn across the margins too.
    sw_draw_flat_rect(320, 60, 320, 1, 0x03E0);
    sw_render_wide_display(row.data(), 368 * 4, 320, 60, 1);
    EXPECT_EQ(row[0], argb(0x03E0));
    EXPECT_EQ(row[367], argb(0x03E0));
    // Lines and triangles are mapped the same way.
    sw_draw_flat_line(320, 70, 321, 70, 0x7C00);
    sw_render_wide_display(row.data(), 368 * 4, 320, 70, 1);
    EXPECT_EQ(row[24], argb(0x7C00));
    EXPECT_EQ(row[25], argb(0x7C00));
    EXPECT_EQ(row[23], argb(0));
    sw_draw_flat_triangle(320, 80, 330, 80, 320, 90, 0x1111);
    sw_render_wide_display(row.data(), 368 * 4, 320, 80, 1);
    EXPECT_EQ(row[24], argb(0x1111));
    EXPECT_EQ(row[33], argb(0x1111));
    EXPECT_EQ(row[34], argb(0));
    sw_end_wide_target();
    sw_draw_flat_rect(330, 100, 4, 1, 0x001F);
    sw_render_wide_display(row.data(), 368 * 4, 320, 100, 1);
    EXPECT_EQ(row[34], argb(0)) << "no target, no wide pass";
}

}  // namespace
