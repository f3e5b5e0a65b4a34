// The direct "opengl" table and the port the renderer installs: the GPU's
// renderer choice finds the table, whose slots are the renderer's own.
#include <cstring>
#include <gtest/gtest.h>

#include "gpu/renderer/gl_port.h"
#include "gpu/renderer/renderer.h"
#include "gpu/sw/sw_backend.h"
#include "render_gl/context/gl_backend.h"
#include "render_gl/wide/gl_wide.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/vram/gl_vram_ops.h"

TEST(GlBackend, TheRendererChoiceGetsTheDirectTable) {
    gl_install_port(nullptr);
    EXPECT_EQ(gl_get_backend(), nullptr);
    gl_install_renderer_port();
    const RendererBackend* t = gl_get_backend();
    ASSERT_EQ(t, gl_direct_backend());
    EXPECT_STREQ(t->name, "opengl");
    EXPECT_EQ(t->init, gl_init);
    EXPECT_EQ(t->set_scale, gl_set_scale);
    EXPECT_EQ(t->get_scale, gl_get_scale);
    EXPECT_EQ(t->fill_rect, gl_fill_rect);
    EXPECT_EQ(t->copy_rect, gl_copy_rect);
    EXPECT_EQ(t->poke, gl_poke);
    EXPECT_EQ(t->draw_flat_triangle, gl_draw_flat_triangle);
    EXPECT_EQ(t->set_mask_bits, gl_set_mask_bits);
    // The native-wide slots are the renderer's own; the notification slots
    // are empty, so the GPU's thunks notify the packs.
    EXPECT_EQ(t->configure_wide_surface, gl_configure_wide_surface);
    EXPECT_EQ(t->begin_wide_target, gl_begin_wide_target);
    EXPECT_EQ(t->render_wide_display, gl_render_wide_display);
    EXPECT_EQ(t->wide_dump_full, gl_wide_dump_full);
    EXPECT_EQ(t->vram_write_notify, nullptr);
    EXPECT_EQ(t->hd_upload, nullptr);

    testing::internal::CaptureStdout();
    renderer_select(RENDERER_OPENGL);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "corvane: renderer = opengl (opengl)\n");
    EXPECT_EQ(renderer_get_type(), RENDERER_OPENGL);
    EXPECT_EQ(renderer_active(), t);
    renderer_select(RENDERER_SOFTWARE);
    gl_install_port(nullptr);
}

// The request is clamped to 1..32 and the software rasteriser stays at 1x;
// before start-up get_scale answers the request.
TEST(GlBackend, SetScaleKeepsTheRequest) {
    const struct {
        u32 given;
        i32 stored;
    } cases[] = {{48, 32}, {32, 32}, {5, 5}, {2, 2}, {1, 1}, {0, 1}, {(u32)-3, 1}};
    for (const auto& c : cases) {
        sw_set_scale(3);
        gl_set_scale(c.given);
        EXPECT_EQ(gl_scale.requested_scale, c.stored) << c.given;
        EXPECT_EQ(gl_get_scale(), (u32)c.stored) << c.given;
        EXPECT_EQ(sw_get_scale(), 1u);
    }
}

// Slot "init" makes the emulator's VRAM the current one and resets the
// software rasteriser's draw state on it; the draw slots write it.
TEST(GlBackend, InitHandsTheVramToTheSoftwareRasteriser) {
    static u16 vram[1024 * 512];
    std::memset(vram, 0, sizeof vram);
    sw_set_draw_area(10, 10, 20, 20);
    const RendererBackend* t = gl_direct_backend();
    t->init(vram);
    EXPECT_EQ(gl_current_vram(), vram);
    i32 l = -1, top = -1, r = -1, b = -1;
    sw_get_draw_area(&l, &top, &r, &b);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 1023);
    EXPECT_EQ(b, 511);
    t->fill_rect(16, 8, 4, 2, 0x7C1F);
    EXPECT_EQ(vram[8 * 1024 + 16], 0x7C1F);
    EXPECT_EQ(t->vram_read(19, 9), 0x7C1F);
}
