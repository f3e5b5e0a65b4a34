// The HD-texture mode on a real context: the harness scenes leave exactly
// the software table's VRAM, the replacement lookup sees VRAM as it was
// before each textured primitive (the GPU batch goes first), switching on
// reads the GPU's drawing back and switching off rebuilds the GPU copy,
// a switch-on during a recorded HD upload waits for its end, and the VRAM
// events travel to the render thread as records.
#include "tests/gpu/golden_image.h"
#include "tests/render_gl/draw/gl_color_scene.h"
#include "tests/render_gl/gl_compare.h"
#include "tests/render_gl/hd/hd_fakes.h"

#include "render_gl/context/gl_api.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/gl_frame.h"
#include "render_gl/hd/gl_hd_mode.h"
#include "render_gl/hd/gl_hd_textures.h"
#include "render_gl/ring/gl_recording.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/vram/gl_coherence.h"

using namespace gl_test;

namespace {
constexpr i32 k_page = 4;

using GlHdMode = GlHdFixture;

u16 texel(i32 i, i32 j) { return (u16)(1 + ((i * 7 + j * 3) & 0x7FFE) % 0x7FFF); }

// A raw 32 x 32 sprite of the 15-bit page, texels from (u, v).
void sprite(i32 x, i32 y, u32 u, u32 v) {
    gpu_write_gp0(0xE1000000u | (u32)k_page | 2u << 7);
    gp0({0x65000000u, xy(x, y), v << 8 | u, 32u << 16 | 32u});
}

u16 raw_texel(i32 x, i32 y) {
    u16 p = 0;
    flush_cpu_uploads();
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, gl_surfaces.vram_raw_fbo);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 2);
    gl.ReadPixels(x, y, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &p);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return p;
}

TEST_F(GlHdMode, HarnessScenesLeaveExactlyTheSoftwareTablesVram) {
    for (const char* name : {"blocks", "mask", "rects_lines", "textures", "triangles"}) {
        SCOPED_TRACE(name);
        const Scene scene = [&] { feed_stream(golden_dir() + "/" + name + ".gp0"); };
        const Vram want = software(scene);
        for (const i32 scale : {1, 2}) {
            SCOPED_TRACE(scale);
            ASSERT_TRUE(start_opengl(scale));
            set_hd_texture_mode(1);
            scene();
            EXPECT_TRUE(vram_exact(read_vram(), want, std::string("hd_") + name));
            set_hd_texture_mode(0);
        }
    }
}

// Each sprite's lookup sees the page as the primitives before it left it,
// though the sprite itself draws over the page it samples.
TEST_F(GlHdMode, TheLookupSeesVramAsItWasBeforeEachTexturedPrimitive) {
    const auto page_area = [] {
        std::vector<u16> out;
        const Vram v = read_vram();
        for (i32 y = 0; y < 64; ++y)
            for (i32 x = 0; x < 64; ++x) out.push_back(v[(size_t)y * 1024 + k_page * 64 + x]);
        return out;
    };
    ASSERT_TRUE(start_opengl(2));
    set_hd_texture_mode(1);
    whole_area();
    upload(k_page * 64, 0, 64, 64, texel);
    rect(bgr(31, 0, 9), k_page * 64 + 4, 4, 8, 8);   // drawn before: seen
    const std::vector<u16> before_first = page_area();
    sprite(k_page * 64 + 16, 0, 0, 0);               // draws over its own page
    EXPECT_EQ(g_hd.lookups, 2) << "one lookup per triangle of the sprite";
    EXPECT_EQ(g_hd.vram_at_lookup, before_first);
    const std::vector<u16> before_second = page_area();
    EXPECT_NE(before_second, before_first) << "the sprite drew into the page";
    sprite(k_page * 64 + 8, 8, 16, 0);
    EXPECT_EQ(g_hd.vram_at_lookup, before_second);
    EXPECT_EQ(g_hd.releases, g_hd.lookups) << "every answer is released, hit or not";
    EXPECT_EQ(g_hd.last_box.u_min, 16u);
    EXPECT_EQ(g_hd.last_box.u_max, 47);
}

TEST_F(GlHdMode, SwitchingOnReadsBackAndSwitchingOffRestagesTheGpuCopy) {
    ASSERT_TRUE(start_opengl(2));
    whole_area();
    rect(bgr(0, 31, 0), 10, 10, 16, 16);   // drawn by the GPU only
    flush_cpu_uploads();
    EXPECT_NE(gpu_get_vram()[12 * 1024 + 12], 0x03E0);
    set_hd_texture_mode(1);
    EXPECT_EQ(gpu_get_vram()[12 * 1024 + 12], 0x03E0) << "the GPU's drawing was read back at the switch";
    EXPECT_FALSE(gl_coherence.gpu_newer);

    upload(k_page * 64, 0, 64, 64, texel);
    sprite(300, 300, 0, 0);
    const i32 pending = gl_textured_batch_pending();
    EXPECT_GT(pending, 0);
    set_hd_texture_mode(1);
    EXPECT_EQ(gl_textured_batch_pending(), pending) << "switching on again does nothing";

    // The CPU copy is the authority: what only it holds reaches the GPU
    // copy when the mode ends.
    gpu_get_vram()[100 * 1024 + 100] = 0x1234;
    set_hd_texture_mode(0);
    EXPECT_EQ(gl_hd_texture_mode(), 0);
    EXPECT_EQ(raw_texel(100, 100), 0x1234);
    EXPECT_EQ(raw_texel(12, 12), 0x03E0);
    EXPECT_FALSE(gl_coherence.gpu_newer);
    EXPECT_EQ(renderer_vram_read(100, 100), 0x1234);
}

TEST_F(GlHdMode, ASwitchOnDuringAnHdUploadWaitsForItsEnd) {
    ASSERT_TRUE(start_opengl(1));
    const RendererBackend* rec = gl_recording_backend();
    rec->hd_upload(true);
    set_hd_texture_mode(1);
    EXPECT_EQ(gl_hd_texture_mode(), 0);
    EXPECT_TRUE(gl_hd_mode_deferred());
    rec->hd_upload(false);
    EXPECT_EQ(gl_hd_texture_mode(), 1);
    EXPECT_FALSE(gl_hd_mode_deferred());

    set_hd_texture_mode(0);
    rec->hd_upload(true);
    set_hd_texture_mode(1);
    set_hd_texture_mode(0);
    EXPECT_FALSE(gl_hd_mode_deferred()) << "a later request replaces the waiting one";
    set_hd_texture_mode(1);
    rec->init(gpu_get_vram());   // a new VRAM closes the upload and applies the request
    EXPECT_FALSE(gl_hd_upload_active());
    EXPECT_EQ(gl_hd_texture_mode(), 1);
    set_hd_texture_mode(0);

    // In render-thread mode through the GPU's upload: the block lands, then
    // the mode switches.
    whole_area();
    ASSERT_EQ(gl_enter_render_thread_mode(2), 1);
    std::vector<u16> block(16 * 16, 0x4567);
    renderer_begin_upload(40, 40, 16, 16);
    set_hd_texture_mode(1);
    EXPECT_EQ(gl_hd_texture_mode(), 0);
    renderer_commit_upload(40, 40, 16, 16, block.data());
    EXPECT_EQ(gl_hd_texture_mode(), 1);
    EXPECT_EQ(renderer_vram_read(47, 47), 0x4567);
    gl_end_frame();
}

// Op 40: recorded in render-thread mode and told on the render thread in
// order; run directly otherwise.
TEST_F(GlHdMode, VramEventsAreRecordedAndToldOnTheRenderThread) {
    ASSERT_TRUE(start_opengl(1));
    const RendererBackend* rec = gl_recording_backend();
    const HdCall want[] = {{0, 1, 2, 3, 4, 0, 0, {}},
                           {1, 5, 6, 7, 8, 0, 0, {}},
                           {2, 9, 10, 11, 12, 0, 0, {}},
                           {3, 13, 14, 15, 16, 17, 18, {}},
                           {4, 0, 0, 0, 0, 0, 0, {}}};
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded);
        g_hd.events.clear();
        if (threaded) {
            ASSERT_EQ(gl_enter_render_thread_mode(2), 1);
        }
        for (const HdCall& c : want) rec->vram_write_notify(c.kind, c.x, c.y, c.w, c.h, c.sx, c.sy);
        if (threaded) gl_ring_drain();
        ASSERT_EQ(g_hd.events.size(), 5u);
        for (size_t i = 0; i < 5; ++i) {
            const HdCall& got = g_hd.events[i];
            const HdCall& c = want[i];
            EXPECT_EQ(got.kind, c.kind);
            if (c.kind == 4) continue;
            EXPECT_EQ(got.x, c.x);
            EXPECT_EQ(got.y, c.y);
            EXPECT_EQ(got.w, c.w);
            EXPECT_EQ(got.h, c.h);
            if (c.kind == 3) {
                EXPECT_EQ(got.sx, c.sx);
                EXPECT_EQ(got.sy, c.sy);
            }
            EXPECT_EQ(got.thread != std::this_thread::get_id(), threaded);
        }
        gl_leave_render_thread_mode();
    }
}
}  // namespace
