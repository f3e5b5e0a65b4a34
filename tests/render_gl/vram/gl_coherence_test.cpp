// The rules that keep the two VRAM copies in step: the write queue and its
// merging, the upload statistics, the fill's pieces and changed tiles, the
// lazy read-back of only what the GPU drew (none in dual raster), the
// 24-bit display state, the restage after a state load and the mask bit's
// mirror in alpha and stencil.
#include <cstring>
#include <vector>

#include "platform/switches.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/gl_frame.h"
#include "render_gl/gl_options.h"
#include "render_gl/gl_upload.h"
#include "render_gl/hd/gl_hd_textures.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_coherence.h"
#include "tests/render_gl/gl_compare.h"

using namespace gl_test;

namespace {
class GlCoherenceTest : public GlCompareFixture {
  protected:
    // The pipeline at 1x with the start-up upload done and the tiles clear.
    void SetUp() override {
        GlCompareFixture::SetUp();
        ASSERT_TRUE(start_opengl(1));
        flush_cpu_uploads();
        std::memset(gl_coherence.changed_tiles, 0, sizeof gl_coherence.changed_tiles);
    }
    void TearDown() override {
        set_cpu_auth_dual(false);
        GlCompareFixture::TearDown();
    }
    static u16* cpu() { return gpu_get_vram(); }
};

bool queued_is(i32 i, i32 x0, i32 y0, i32 x1, i32 y1) {
    const VramRect& r = gl_coherence.queue[i];
    return r.x0 == x0 && r.y0 == y0 && r.x1 == x1 && r.y1 == y1;
}
}  // namespace

TEST_F(GlCoherenceTest, WriteQueueMergesAndOverflows) {
    renderer_poke(10, 5, 1);
    renderer_poke(11, 5, 2);
    ASSERT_EQ(gl_coherence.queued, 1);
    EXPECT_TRUE(queued_is(0, 10, 5, 11, 5));
    renderer_poke(10, 6, 3);   // not the same rows or columns: a new entry
    renderer_poke(10, 5, 4);   // inside the first: nothing new
    EXPECT_EQ(gl_coherence.queued, 2);
    flush_cpu_uploads();
    EXPECT_EQ(gl_coherence.queued, 0);

    gl_queue_cpu_write_block(1020, 508, 16, 16);
    ASSERT_EQ(gl_coherence.queued, 4);
    EXPECT_TRUE(queued_is(0, 1020, 508, 1023, 511));
    EXPECT_TRUE(queued_is(1, 0, 508, 11, 511));
    EXPECT_TRUE(queued_is(2, 1020, 0, 1023, 11));
    EXPECT_TRUE(queued_is(3, 0, 0, 11, 11));
    flush_cpu_uploads();

    // Rectangles reaching outside the VRAM are clamped at both corners;
    // nothing is left of one wholly outside.
    gl_queue_cpu_write_rect(-5, -5, 2, 2);
    gl_queue_cpu_write_rect(1030, 600, 1040, 610);
    ASSERT_EQ(gl_coherence.queued, 1);
    EXPECT_TRUE(queued_is(0, 0, 0, 2, 2));
    flush_cpu_uploads();

    for (i32 i = 0; i < 16; ++i) renderer_poke(i * 10, 100, (u16)i);
    EXPECT_EQ(gl_coherence.queued, 16);
    renderer_poke(300, 300, 9);   // the 17th uploads the 16 first
    ASSERT_EQ(gl_coherence.queued, 1);
    EXPECT_TRUE(queued_is(0, 300, 300, 300, 300));
    EXPECT_EQ(read_vram()[100 * 1024 + 150], 15);
}

TEST_F(GlCoherenceTest, UploadStatisticsFollowTheQueue) {
    gl_reset_upload_stats();
    renderer_poke(10, 5, 1);
    renderer_poke(11, 5, 2);
    flush_cpu_uploads();
    GlUploadStats s{};
    gl_get_upload_stats(&s);
    EXPECT_EQ(s.flushes, 0u) << "counted while the diagnostics are off";
    EXPECT_EQ(s.rectangles, 0u);

    runtime_switches.runtime_perf_diag = true;
    renderer_poke(10, 5, 1);
    renderer_poke(11, 5, 2);
    flush_cpu_uploads();
    gl_get_upload_stats(&s);
    EXPECT_EQ(s.flushes, 1u);
    EXPECT_EQ(s.rectangles, 1u);
    EXPECT_EQ(s.texels, 2u);

    gl_reset_upload_stats();
    for (i32 i = 0; i < 17; ++i) renderer_poke(i * 10, 200, 7);
    gl_get_upload_stats(&s);
    EXPECT_EQ(s.rectangles, 16u);   // pushed by the 17th
    flush_cpu_uploads();
    gl_reset_upload_stats();
    const std::vector<u16> block(16 * 16, 0x1234);
    renderer_upload_rect(1020, 508, 16, 16, block.data());
    flush_cpu_uploads();
    gl_get_upload_stats(&s);
    EXPECT_EQ(s.rectangles, 4u);
    EXPECT_EQ(s.texels, 256u);
    EXPECT_GT(s.convert_ticks + s.upload_ticks + s.redraw_ticks, 0u);
}

// A fill across both edges clears four pieces and marks their tiles only.
TEST_F(GlCoherenceTest, FillPiecesMarkTheirTiles) {
    renderer_fill_rect(1020, 508, 16, 16, 0x03E0);
    u64 want[32] = {};
    want[0] = want[31] = 1ull | 1ull << 63;
    for (i32 r = 0; r < 32; ++r) EXPECT_EQ(gl_coherence.changed_tiles[r], want[r]) << r;
    const Vram v = read_vram();
    for (auto p : {std::pair{1020, 508}, {1023, 511}, {0, 508}, {11, 511}, {1020, 0}, {0, 0}, {11, 11}})
        EXPECT_EQ(v[p.second * 1024 + p.first], 0x03E0) << p.first << "," << p.second;
    EXPECT_EQ(v[12 * 1024 + 12], 0);
    EXPECT_EQ(v[507 * 1024 + 1020], 0);
}

// The read-back covers what the GPU drew and nothing else; in dual raster
// the CPU copy is the authority and nothing is read back.
TEST_F(GlCoherenceTest, SyncReadsBackOnlyWhatTheGpuDrew) {
    renderer_fill_rect(0, 0, 64, 64, 0x001F);
    ASSERT_TRUE(gl_coherence.gpu_newer);
    EXPECT_EQ(cpu()[10 * 1024 + 10], 0) << "the fill reached the CPU copy without a read-back";
    cpu()[100 * 1024 + 100] = 0x1234;   // outside what the GPU drew
    sync_cpu();
    EXPECT_EQ(cpu()[10 * 1024 + 10], 0x001F);
    EXPECT_EQ(cpu()[63 * 1024 + 63], 0x001F);
    EXPECT_EQ(cpu()[100 * 1024 + 100], 0x1234);
    EXPECT_FALSE(gl_coherence.gpu_newer);

    set_cpu_auth_dual(true);
    EXPECT_TRUE(gl_get_cpu_auth_dual());
    renderer_fill_rect(0, 0, 64, 64, 0x7C00);
    EXPECT_EQ(cpu()[10 * 1024 + 10], 0x7C00) << "dual raster: the software rasteriser fills too";
    EXPECT_FALSE(gl_coherence.gpu_newer);
    cpu()[20 * 1024 + 20] = 0x4321;
    sync_cpu();
    EXPECT_EQ(cpu()[20 * 1024 + 20], 0x4321);
}

// While a 24-bit display shows, a display-sized upload stays out of the GPU
// copy; back at 15-bit the area is black on the GPU until drawn again.
TEST_F(GlCoherenceTest, TwentyFourBitDisplayKeepsFramesOffTheGpu) {
    renderer_fill_rect(0, 0, 1024, 512, 0x0210);
    sync_cpu();
    gpu_write_gp1(0x05000000);   // display start (0, 0)
    gpu_write_gp1(0x08000011);   // 320 wide, 24-bit
    gpu_write_gp1(0x03000000);   // display on
    ASSERT_TRUE(gpu_is_display_24bit());
    const std::vector<u16> frame(480 * 240, 0x5555);
    renderer_upload_rect(0, 0, 480, 240, frame.data());
    EXPECT_TRUE(gl_coherence.display_24bit);
    EXPECT_EQ(gl_coherence.queued, 0);
    ASSERT_TRUE(gl_coherence.region_24bit.valid);
    EXPECT_EQ(cpu()[100 * 1024 + 100], 0x5555);
    // A small upload elsewhere still reaches the GPU.
    renderer_poke(900, 400, 0x1111);
    EXPECT_EQ(gl_coherence.queued, 1);

    gpu_write_gp1(0x08000001);   // back to 15-bit
    const Vram v = read_vram();
    EXPECT_FALSE(gl_coherence.display_24bit);
    EXPECT_EQ(v[100 * 1024 + 100], 0) << "the area is black on the GPU";
    EXPECT_EQ(v[400 * 1024 + 900], 0x1111);
    EXPECT_EQ(v[500 * 1024 + 1000], 0x0210) << "outside the area the GPU copy stands";
}

// After the CPU copy is replaced, the restage rebuilds the whole GPU copy
// from it: a full read-back through the surface gives it back.
TEST_F(GlCoherenceTest, RestageMakesTheCopiesEqual) {
    for (i32 i = 0; i < 1024 * 512; ++i) cpu()[i] = (u16)(i * 2654435761u >> 16);
    const Vram loaded(cpu(), cpu() + 1024 * 512);
    EXPECT_EQ(restage_vram_after_savestate(), 0);
    std::memset(cpu(), 0, 1024 * 512 * 2);
    gl_coherence.gpu_newer = true;
    gl_coherence.readback_rect.valid = 0;
    gl_vram_rect_include(&gl_coherence.raw_stale_rect, 0, 0, 1023, 511);   // pack from the surface
    sync_cpu();
    EXPECT_TRUE(vram_exact(Vram(cpu(), cpu() + 1024 * 512), loaded, "restage"));
}

// A CPU-written pixel's mask bit lands in the surface's alpha and in
// stencil bit 0.
TEST_F(GlCoherenceTest, MaskBitReachesAlphaAndStencil) {
    renderer_poke(5, 5, 0x801F);
    renderer_poke(6, 5, 0x001F);
    flush_cpu_uploads();
    u8 rgba[8] = {};
    u8 stencil[2] = {9, 9};
    gl.BindFramebuffer(GL_FRAMEBUFFER, gl_surfaces.vram_fbo);
    gl.ReadPixels(5, 5, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(5, 5, 2, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(rgba[0], 248);
    EXPECT_EQ(rgba[3], 255);
    EXPECT_EQ(rgba[7], 0);
    EXPECT_EQ(stencil[0] & 1, 1);
    EXPECT_EQ(stencil[1] & 1, 0);
}

// In the HD-texture mode the CPU copy is the authority: the raw texture's
// stale rectangle is refreshed from it, not packed from the surface, both
// directly and through the unpack buffer.
TEST_F(GlCoherenceTest, HdTextureModeRefreshesTheRawTextureFromTheCpuCopy) {
    for (const bool pbo : {false, true}) {
        SCOPED_TRACE(pbo ? "unpack buffer" : "direct");
        runtime_switches.gl_pbo_upload = pbo;
        set_hd_texture_mode(1);
        for (i32 i = 0; i < 1024 * 512; ++i) cpu()[i] = (u16)(i * 40503u + (pbo ? 7 : 0));
        gl_coherence.raw_stale_rect = VramRect{};
        gl_vram_rect_include(&gl_coherence.raw_stale_rect, 1000, 500, 1023, 511);   // the far corner
        gl_vram_rect_include(&gl_coherence.raw_stale_rect, 3, 2, 40, 20);
        gl_flush_cpu_dirty_rect();
        set_hd_texture_mode(0);
        runtime_switches.gl_pbo_upload = false;
        EXPECT_FALSE(gl_coherence.raw_stale_rect.valid);
        EXPECT_EQ(pbo, gl_coherence.upload_pbo != 0);

        std::vector<u16> raw(1021 * 510);
        gl.BindFramebuffer(GL_FRAMEBUFFER, gl_surfaces.vram_raw_fbo);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 2);
        gl.ReadPixels(3, 2, 1021, 510, GL_RED_INTEGER, GL_UNSIGNED_SHORT, raw.data());
        gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        i32 differ = 0;
        for (i32 y = 0; y < 510; ++y)
            for (i32 x = 0; x < 1021; ++x) differ += raw[(size_t)y * 1021 + x] != cpu()[(y + 2) * 1024 + x + 3];
        EXPECT_EQ(differ, 0);
    }
}
