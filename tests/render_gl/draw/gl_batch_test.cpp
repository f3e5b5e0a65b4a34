// The colour batch's rules: capacity, what breaks a batch, the options
// that flush, the widened line's corners, and the mask bit's stencil
// mirror (check and set, the rebuild after it went stale).
#include <vector>

#include "render_gl/context/gl_api.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_color_batcher.h"
#include "render_gl/draw/gl_line_geometry.h"
#include "render_gl/draw/gl_mask_stencil.h"
#include "render_gl/gl_options.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_coherence.h"
#include "tests/render_gl/draw/gl_batch_sinks.h"
#include "tests/render_gl/draw/gl_color_scene.h"
#include "tests/render_gl/gl_compare.h"

using namespace gl_test;

namespace {
std::vector<i32> s_flushed;   // vertex counts handed to the sink

void record(const GlColorKey&, const ColorVertex*, i32 count) { s_flushed.push_back(count); }

// The batch's state between tests: empty, the sink recording.
struct SinkScope {
    SinkScope() {
        gl_color_batch_reset();
        s_flushed.clear();
        gl_color_batch_set_sink(record);
    }
    ~SinkScope() {
        gl_color_batch_reset();
        gl_color_batch_set_sink(nullptr);
    }
};

const ColorVertex k_tri[3] = {};
GlColorKey key(i32 blend, i32 set_mask = 0) { return GlColorKey{blend, set_mask, 0, 0, 0, false}; }

// The whole stencil of the VRAM surface to 0, behind the mirror's back.
void clear_stencil() {
    gl.BindFramebuffer(GL_FRAMEBUFFER, gl_surfaces.vram_fbo);
    gl.StencilMask(0xFF);
    gl.ClearStencil(0);
    gl.Clear(GL_STENCIL_BUFFER_BIT);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}
}  // namespace

TEST(GlColorBatch, CapacityTable) {
    const struct {
        GlColorShape shape;
        i32 pending;
        bool fits;
    } cases[] = {
        {GL_SHAPE_TRIANGLE, 8187, true}, {GL_SHAPE_TRIANGLE, 8188, false}, {GL_SHAPE_LINE, 8188, true},
        {GL_SHAPE_LINE, 8189, false},    {GL_SHAPE_WIDE_LINE, 8184, true}, {GL_SHAPE_WIDE_LINE, 8185, false},
        {GL_SHAPE_TRIANGLE, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gl_color_batch_fits(c.shape, c.pending), c.fits) << c.shape << " with " << c.pending << " pending";
}

TEST(GlColorBatch, AFullBatchFlushesBeforeTheNextTriangle) {
    SinkScope scope;
    for (i32 i = 0; i < 2729; ++i) gl_color_batch_append(GL_SHAPE_TRIANGLE, key(-1), k_tri, 3);
    EXPECT_EQ(gl_color_batch_pending(), 8187);
    gl_color_batch_append(GL_SHAPE_TRIANGLE, key(-1), k_tri, 3);   // appended: 8,190
    EXPECT_TRUE(s_flushed.empty());
    EXPECT_EQ(gl_color_batch_pending(), GL_BATCH_VERTICES);
    gl_color_batch_append(GL_SHAPE_TRIANGLE, key(-1), k_tri, 3);
    EXPECT_EQ(s_flushed, std::vector<i32>{GL_BATCH_VERTICES});
    EXPECT_EQ(gl_color_batch_pending(), 3);
}

TEST(GlColorBatch, KeyChangesBreakTheBatch) {
    SinkScope scope;
    gl_color_batch_append(GL_SHAPE_TRIANGLE, key(0), k_tri, 3);
    gl_color_batch_append(GL_SHAPE_TRIANGLE, key(0), k_tri, 3);   // the same blend value: joins
    EXPECT_TRUE(s_flushed.empty());
    gl_color_batch_append(GL_SHAPE_TRIANGLE, key(1), k_tri, 3);   // another: flushes first
    EXPECT_EQ(s_flushed, std::vector<i32>{6});
    gl_color_batch_append(GL_SHAPE_TRIANGLE, key(1, 1), k_tri, 3);   // the set-mask flag
    EXPECT_EQ(s_flushed, (std::vector<i32>{6, 3}));
    // A widened line joins a triangle batch of its blend and mask; a thin
    // line does not, and a triangle does not join a line batch.
    gl_color_batch_append(GL_SHAPE_WIDE_LINE, key(1, 1), k_tri, 3);
    EXPECT_EQ(s_flushed.size(), 2u);
    gl_color_batch_append(GL_SHAPE_LINE, key(1, 1), k_tri, 2);
    EXPECT_EQ(s_flushed, (std::vector<i32>{6, 3, 6}));
    EXPECT_TRUE(gl_color_batch_key().lines);
    gl_color_batch_append(GL_SHAPE_TRIANGLE, key(1, 1), k_tri, 3);
    EXPECT_EQ(s_flushed, (std::vector<i32>{6, 3, 6, 2}));
    gl_flush_line_batch();   // a triangle batch: kept
    EXPECT_EQ(gl_color_batch_pending(), 3);
}

// Corners of widened lines: ends at pixel centres pushed out by half a
// pixel along the major axis, half a pixel to each side across it.
TEST(GlColorBatch, WidenedLineCorners) {
    const struct {
        const char* what;
        i32 x0, y0, x1, y1;
        float want[6][2];
    } cases[] = {
        {"shallow", 0, 0, 4, 2, {{0, -0.25f}, {5, 2.25f}, {0, 0.75f}, {0, 0.75f}, {5, 2.25f}, {5, 3.25f}}},
        {"steep", 0, 0, 2, 4, {{-0.25f, 0}, {2.25f, 5}, {0.75f, 0}, {0.75f, 0}, {2.25f, 5}, {3.25f, 5}}},
        {"zero length", 5, 5, 5, 5, {{5, 5}, {6, 5}, {5, 6}, {5, 6}, {6, 5}, {6, 6}}},
        {"shallow leftward", 4, 0, 0, 0, {{5, 0}, {0, 0}, {5, 1}, {5, 1}, {0, 0}, {0, 1}}},
    };
    for (const auto& c : cases) {
        GlLineCorner q[6];
        gl_widen_line(c.x0, c.y0, c.x1, c.y1, q);
        for (i32 i = 0; i < 6; ++i) {
            EXPECT_FLOAT_EQ(q[i].x, c.want[i][0]) << c.what << " corner " << i;
            EXPECT_FLOAT_EQ(q[i].y, c.want[i][1]) << c.what << " corner " << i;
            EXPECT_EQ(q[i].end, i == 1 || i >= 4 ? 1 : 0) << c.what << " corner " << i;
        }
    }
}

namespace {
using GlBatchFixture = GlCompareFixture;
}

// Options flush what was batched under the old value; setting the current
// dithering mode flushes nothing, and modes other than 1 and 2 mean off.
TEST_F(GlBatchFixture, OptionsFlushOnlyOnChange) {
    ASSERT_TRUE(start_opengl(1));
    SinkScope scope;
    const i32 xs[3] = {0, 10, 0}, ys[3] = {0, 0, 10};
    const u16 colors[3] = {0x1F, 0x1F, 0x1F};
    dithering(1);
    gl_batch_color_polygon(GL_PRIM_TRIANGLES, xs, ys, colors, 3, -1, true);
    dithering(1);
    EXPECT_EQ(gl_color_batch_pending(), 3) << "the current mode flushed";
    dithering(2);
    EXPECT_EQ(gl_color_batch_pending(), 0);
    EXPECT_EQ(s_flushed, std::vector<i32>{3});
    dithering(3);
    EXPECT_EQ(gl_dithering_mode(), 0);
    gl_batch_color_polygon(GL_PRIM_TRIANGLES, xs, ys, colors, 3, -1, true);
    accurate_blending(true);
    EXPECT_EQ(gl_color_batch_pending(), 0);
    dithering(1);
}

// With check and set on, a pixel whose mirror bit is set is never drawn
// over, and every pixel drawn gets the bit. The masked pixels come from CPU
// writes still queued when the check turns on.
TEST_F(GlBatchFixture, CheckAndSetMaskFollowTheStencilMirror) {
    ASSERT_TRUE(start_opengl(1));
    whole_area();
    upload(100, 100, 32, 8, [](i32 i, i32) { return (u16)((i & 1) ? 0x8000 | 0x1F : 0x03E0); });
    mask_bits(true, true);
    rect(bgr(0, 0, 31), 96, 98, 40, 12);
    mask_bits(false, false);
    const Vram v = read_vram();
    for (i32 i = 0; i < 32; ++i)
        EXPECT_EQ(v[104 * 1024 + 100 + i], (i & 1) ? 0x801F : 0xFC00) << "column " << i;
    EXPECT_EQ(v[98 * 1024 + 96], 0xFC00);
    for (u8 s : read_vram_stencil(96, 98, 40, 12)) ASSERT_EQ(s & 1, 1);
}

// A mirror gone stale is rebuilt from alpha when the check turns on, once.
TEST_F(GlBatchFixture, CheckMaskTurnOnRebuildsAStaleMirror) {
    ASSERT_TRUE(start_opengl(1));
    whole_area();
    upload(0, 0, 64, 4, [](i32 i, i32 j) { return (u16)(((i + j) % 3 == 0) ? 0x8000 : 0x0001); });
    gl_upload_cpu_writes();
    clear_stencil();
    mask_bits(false, true);   // the mirror counts as valid: nothing rebuilt
    mask_bits(false, false);
    for (u8 s : read_vram_stencil(0, 0, 64, 4)) ASSERT_EQ(s, 0);
    gl_mask_mirror_invalidate();
    mask_bits(false, true);
    EXPECT_TRUE(gl_mask_mirror_valid());
    const std::vector<u8> st = read_vram_stencil(0, 0, 64, 4);
    for (i32 j = 0; j < 4; ++j)
        for (i32 i = 0; i < 64; ++i) EXPECT_EQ(st[j * 64 + i] & 1, (i + j) % 3 == 0 ? 1 : 0) << i << "," << j;
    rect(bgr(31, 31, 31), 0, 0, 64, 4);
    mask_bits(false, false);
    const Vram v = read_vram();
    for (i32 i = 0; i < 64; ++i) EXPECT_EQ(v[i], i % 3 == 0 ? 0x8000 : 0x7FFF) << i;
}

// Above 1x the rebuild covers what the GPU drew since the last one: the
// stencil of a drawn rectangle follows alpha again, the rest is left.
TEST_F(GlBatchFixture, RebuildAboveOneXCoversWhatWasDrawn) {
    ASSERT_TRUE(start_opengl(2));
    whole_area();
    upload(0, 0, 64, 4, [](i32 i, i32) { return (u16)((i & 1) ? 0x8000 : 0x0001); });
    mask_bits(true, false);
    rect(bgr(31, 0, 0), 0, 0, 16, 4);   // drawn with the mask bit: alpha 1
    mask_bits(false, false);
    gl_upload_cpu_writes();
    renderer_vram_read(0, 0);   // the batch drawn
    clear_stencil();
    gl_mask_mirror_invalidate();
    mask_bits(false, true);
    mask_bits(false, false);
    const std::vector<u8> st = read_vram_stencil(0, 0, 128, 8);   // surface pixels at 2x
    for (i32 x = 0; x < 128; ++x) EXPECT_EQ(st[3 * 128 + x] & 1, x < 32 ? 1 : 0) << "surface column " << x;
}
