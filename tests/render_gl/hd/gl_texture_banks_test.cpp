// Texture banks on a real context: the selection answers, the mod
// runtime asked once per bank, no bank in the HD-texture mode, a sprite
// drawn from a bank (and from a bank with a live palette) exactly as if
// its texels lay in VRAM, and the GPU's banked packet commands reaching a
// bank only with the OpenGL renderer.
#include "tests/render_gl/draw/gl_color_scene.h"
#include "tests/render_gl/gl_compare.h"
#include "tests/render_gl/hd/hd_fakes.h"

#include "gpu/renderer/gl_port.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/hd/gl_hd_textures.h"
#include "render_gl/hd/gl_texture_banks.h"

using namespace gl_test;

namespace {
constexpr i32 k_page = 4;   // 15-bit page at x 256, y 0; 4-bit pages use it too

class GlTextureBanks : public GlCompareFixture {
  protected:
    void SetUp() override {
        GlCompareFixture::SetUp();
        install_bank_fake();
        gl_install_renderer_port();
    }
    void TearDown() override {
        set_hd_texture_mode(0);
        remove_fakes();
        GlCompareFixture::TearDown();
    }
};

u16 bank_texel(i32 i, i32 j) {
    if ((i + 3 * j) % 13 == 0) return 0;   // cut out
    return (u16)(((i * 3) & 31) | ((j * 5) & 31) << 5 | ((i + j) & 31) << 10 | ((i ^ j) % 7 == 0 ? 0x8000 : 0));
}

// A raw 32 x 32 sprite of the page at (x, y), texels from (8, 4).
void sprite(i32 depth, i32 x, i32 y) {
    gpu_write_gp0(0xE1000000u | (u32)k_page | (u32)depth << 7);
    gp0({0x65000000u, xy(x, y), (u32)(251 << 6 | 0) << 16 | 4u << 8 | 8u, 32u << 16 | 32u});
}

TEST_F(GlTextureBanks, SelectionsAnswerAndAskTheModRuntimeOncePerBank) {
    ASSERT_TRUE(start_opengl(1));
    bank(5, 16, 16, bank_texel);

    EXPECT_TRUE(select_texture_bank(0x00010000u)) << "only the low 16 bits name a bank";
    EXPECT_EQ(gl_bank_texture(), 0u);
    EXPECT_TRUE(select_texture_bank_live_clut(0));
    EXPECT_EQ(gl_bank_texture(), 0u);
    EXPECT_FALSE(gl_bank_live_clut());
    EXPECT_EQ(g_banks.asked, 0);

    EXPECT_TRUE(select_texture_bank(5));
    const u32 texture = gl_bank_texture();
    EXPECT_NE(texture, 0u);
    EXPECT_FALSE(gl_bank_live_clut());
    EXPECT_TRUE(select_texture_bank_live_clut(0x00030005u));
    EXPECT_EQ(gl_bank_texture(), texture);
    EXPECT_TRUE(gl_bank_live_clut());
    EXPECT_EQ(g_banks.asked, 1) << "a bank's texels are asked for once";

    EXPECT_FALSE(select_texture_bank(6)) << "the mod runtime has no such bank";
    EXPECT_FALSE(select_texture_bank_live_clut(6));

    set_hd_texture_mode(1);
    EXPECT_EQ(gl_bank_texture(), 0u) << "switching the HD-texture mode on drops the bank";
    for (u32 id : {5u, 6u, 0x10005u}) {
        EXPECT_FALSE(select_texture_bank(id)) << id;
        EXPECT_FALSE(select_texture_bank_live_clut(id)) << id;
    }
    EXPECT_TRUE(select_texture_bank(0));
    set_hd_texture_mode(0);
    EXPECT_TRUE(select_texture_bank(5));
    EXPECT_EQ(g_banks.asked, 3) << "bank 5 once, and the bank without texels at each of its two selections";
    EXPECT_FALSE(gl_drain_errors());
}

// The software table with the bank's texels (and palette) in VRAM is the
// reference; the GL draw has other texels there and takes them from the
// bank. Only the page differs between the two VRAMs.
TEST_F(GlTextureBanks, ASpriteShowsTheBanksTexelsAsIfTheyLayInVram) {
    // 15-bit: the bank covers the page's area of VRAM.
    bank(3, 512, 256, [](i32 i, i32 j) { return i >= 256 ? bank_texel(i - 256, j) : (u16)0; });
    // 4-bit with a live palette: the bank holds the indices, VRAM the CLUT.
    bank(4, 512, 256, [](i32 i, i32 j) {
        u16 w = 0;
        for (i32 n = 0; n < 4; ++n) w |= (u16)(((4 * i + n + 2 * j) & 15) << (4 * n));
        return i >= 256 ? w : (u16)0;
    });
    const auto clut = [](i32 i, i32) { return i == 3 ? (u16)0 : (u16)(0x421 * (i + 1) | (i == 7 ? 0x8000 : 0)); };
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live palette" : "bank texels");
        const u32 id = live ? 4 : 3;
        const Vram want = software([&] {
            whole_area();
            upload(0, 251, 16, 1, clut);
            upload(k_page * 64, 0, 256, 256, [&](i32 i, i32 j) { return g_banks.texels[id][(size_t)j * 512 + 256 + i]; });
            sprite(live ? 0 : 2, 600, 300);
        });
        const Vram got = opengl(
            [&] {
                whole_area();
                upload(0, 251, 16, 1, clut);
                upload(k_page * 64, 0, 256, 256, [](i32 i, i32 j) { return (u16)(0x1234 + i + j); });
                ASSERT_TRUE(live ? select_texture_bank_live_clut(id) : select_texture_bank(id));
                sprite(live ? 0 : 2, 600, 300);
                select_texture_bank(0);
            },
            1);
        EXPECT_TRUE(vram_exact(without_stp_bits(got, want), want, "bank_sprite", {{k_page * 64, 0, k_page * 64 + 255, 255}}));
    }
}

// GP0 0x34-0x37 inside a registered packet block draw from the block's
// bank: with the OpenGL renderer only; the software table leaves them out.
TEST_F(GlTextureBanks, BankedPacketTrianglesReachABankOnlyWithOpenGl) {
    bank(7, 512, 256, [](i32, i32) { return (u16)0x7C1F; });
    g_banks.packet_bank = 7;
    const Scene scene = [] {
        whole_area();
        upload(k_page * 64, 0, 64, 64, [](i32, i32) { return (u16)0x03E0; });
        const u32 page = (u32)(k_page | 2 << 7) << 16;
        gp0({0x35808080u, xy(500, 300), 0u, 0x808080u, xy(560, 300), page | 40u, 0x808080u, xy(500, 360), 40u << 8});
    };
    auto count = [](const Vram& v, u16 value) {
        i32 n = 0;
        for (i32 y = 300; y < 360; ++y)
            for (i32 x = 500; x < 560; ++x) n += (v[(size_t)y * 1024 + x] & 0x7FFF) == value;
        return n;
    };
    const Vram sw = software(scene);
    EXPECT_EQ(count(sw, 0x7C1F) + count(sw, 0x03E0), 0) << "the software table draws no banked command";
    const Vram got = opengl(scene, 1);
    EXPECT_GT(count(got, 0x7C1F), 1500) << "the triangle's texels come from the bank";
    EXPECT_EQ(count(got, 0x03E0), 0) << "not from VRAM";
    EXPECT_EQ(gl_bank_texture(), 0u) << "the GPU returns to VRAM after the command";
}
}  // namespace
