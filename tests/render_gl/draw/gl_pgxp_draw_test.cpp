// Precise-vertex depth and bloom sources on a real context: overlapping
// opaque precise triangles show the nearer one in either order (directly
// and in render-thread mode, which must match), the bloom-source stencil
// bit under precise, additive and plain primitives, and the depth clear
// replayed over a native-wide surface's margins.
#include <vector>

#include "gpu/renderer/renderer.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/wide/gl_wide.h"
#include "render_gl/wide/gl_wide_queue.h"
#include "tests/render_gl/draw/gl_color_scene.h"
#include "tests/render_gl/draw/gl_pgxp_fixture.h"
#include "tests/render_gl/gl_compare.h"

using namespace gl_test;

namespace {
using GlPgxpDraw = GlCompareFixture;

// A flat triangle with precise positions (whole pixels) and depths z
// through the renderer's thunks, as the GPU sends them.
void precise_tri(const i32* v, float z, u16 color) {
    renderer_set_precise_vertices(true, v[0] * 65536, v[1] * 65536, v[2] * 65536, v[3] * 65536, v[4] * 65536,
                                  v[5] * 65536);
    renderer_set_vertex_depths(true, z, z + 10.0f, z + 20.0f);
    renderer_draw_flat_triangle(v[0], v[1], v[2], v[3], v[4], v[5], color);
}

u16 at(const Vram& v, i32 x, i32 y) { return v[(size_t)y * 1024 + (size_t)x]; }

std::vector<u8> read_stencil(i32 x, i32 y, i32 w, i32 h) {
    gl_flush_batches();
    std::vector<u8> out((size_t)w * h);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, gl_surfaces.vram_fbo);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(x, y, w, h, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, out.data());
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return out;
}
bool bloom_bit(i32 x, i32 y) { return (read_stencil(x, y, 1, 1)[0] & GL_STENCIL_BLOOM_BIT) != 0; }

std::vector<WideQueueEntry> s_entries;
std::vector<std::vector<float>> s_vertices;
void record_entry(const WideQueueEntry& e, const float* v) {
    s_entries.push_back(e);
    const size_t floats = (size_t)e.count * (e.kind == WIDE_ENTRY_COLOR ? sizeof(ColorVertex) : sizeof(TexturedVertex)) / 4;
    s_vertices.emplace_back(v, v + floats);
}
}  // namespace

// Red near (2,000) and green far (5,000) over the same pixels, near first
// on the left and far first on the right: red wins both; where only the
// far one lies it shows.
TEST_F(GlPgxpDraw, NearerTriangleWinsInEitherOrder) {
    PgxpScope scope;
    set_pgxp_depth(1);
    const u16 red = 31, green = 31 << 5;
    const Scene scene = [&] {
        whole_area();
        gp0({0x02000000u, xy(0, 0), (u32)128 << 16 | 256});
        const i32 near_left[6] = {10, 10, 90, 10, 10, 90}, far_left[6] = {20, 20, 120, 20, 20, 120};
        const i32 near_right[6] = {140, 10, 220, 10, 140, 90}, far_right[6] = {150, 20, 250, 20, 150, 120};
        precise_tri(near_left, 2000.0f, red);
        precise_tri(far_left, 5000.0f, green);
        precise_tri(far_right, 5000.0f, green);
        precise_tri(near_right, 2000.0f, red);
    };
    const Vram v = opengl(scene, 1);
    EXPECT_EQ(at(v, 40, 40) & 0x7FFF, red);
    EXPECT_EQ(at(v, 170, 40) & 0x7FFF, red);
    EXPECT_EQ(at(v, 60, 60) & 0x7FFF, green);    // the far one alone
    EXPECT_EQ(at(v, 200, 60) & 0x7FFF, green);
    EXPECT_EQ(at(v, 5, 5), 0);
    // Without depth the order decides.
    set_pgxp_depth(0);
    const Vram plain = opengl(scene, 1);
    EXPECT_EQ(at(plain, 40, 40) & 0x7FFF, green);
    EXPECT_EQ(at(plain, 170, 40) & 0x7FFF, red);
}

// Marking on: stencil bit 1 is set under a precise triangle and an
// additive one, not under a plain opaque or an averaging one, and a plain
// opaque triangle drawn over a mark clears it.
TEST_F(GlPgxpDraw, BloomSourcesInStencilBitOne) {
    PgxpScope scope;
    gl_set_bloom_marking(1);
    ASSERT_TRUE(start_opengl(1));
    whole_area();
    const i32 p[6] = {10, 10, 60, 10, 10, 60};
    precise_tri(p, 2000.0f, 31);
    const i32 plain[6] = {100, 10, 150, 10, 100, 60};
    flat_tri(bgr(31, 31, 0), plain);
    const i32 add[6] = {200, 10, 250, 10, 200, 60}, avg[6] = {300, 10, 350, 10, 300, 60};
    draw_mode(1);
    flat_tri(bgr(0, 31, 0), add, true);
    draw_mode(0);
    flat_tri(bgr(0, 31, 0), avg, true);
    EXPECT_TRUE(bloom_bit(15, 15));
    EXPECT_FALSE(bloom_bit(105, 15));
    EXPECT_TRUE(bloom_bit(205, 15));
    EXPECT_FALSE(bloom_bit(305, 15));
    EXPECT_FALSE(bloom_bit(80, 80));
    const i32 cover[6] = {0, 0, 30, 0, 0, 30};
    flat_tri(bgr(31, 0, 0), cover);
    EXPECT_FALSE(bloom_bit(12, 12));
    EXPECT_TRUE(bloom_bit(40, 20));
    // The mask bit (bit 0) is not touched by the marks.
    EXPECT_EQ(read_stencil(15, 15, 1, 1)[0] & 1, 0);
    // Marking off: nothing changes any more.
    gl_set_bloom_marking(0);
    flat_tri(bgr(31, 0, 0), p);
    EXPECT_TRUE(bloom_bit(40, 20));
}

// The depth clear is replicated into the native-wide surface being drawn
// with the whole margin inside its span; the depth-tested batch follows.
TEST_F(GlPgxpDraw, DepthClearReachesTheWideMargins) {
    PgxpScope scope;
    set_pgxp_depth(1);
    ASSERT_TRUE(start_opengl(1));
    whole_area();
    const GlWideState saved = gl_wide;
    gl_wide.width = 448, gl_wide.extra = 64, gl_wide.origin = 0;
    gl_wide.target = 4242, gl_wide.target_slot = 0, gl_wide.target_key = 0;
    s_entries.clear();
    s_vertices.clear();
    gl_wide_set_draw_stub(record_entry);
    const i32 v[6] = {10, 10, 60, 10, 10, 60};
    precise_tri(v, 2000.0f, 31);
    gl_flush_batches();
    gl_flush_wide_queue();
    gl_wide_set_draw_stub(nullptr);
    gl_wide = saved;
    ASSERT_EQ(s_entries.size(), 2u);
    const WideQueueEntry& clear = s_entries[0];
    EXPECT_EQ(clear.color.depth_mode, 2);
    EXPECT_EQ(clear.x_offset, 64);
    float x0 = 1e9f, x1 = -1e9f;
    for (size_t i = 0; i < (size_t)clear.count; ++i) {
        const ColorVertex& c = ((const ColorVertex*)s_vertices[0].data())[i];
        x0 = std::min(x0, c.x), x1 = std::max(x1, c.x);
    }
    EXPECT_LE(x0 + (float)clear.x_offset, 0.0f);     // the left margin
    EXPECT_GE(x1 + (float)clear.x_offset, 448.0f);   // ... and the right one
    EXPECT_EQ(s_entries[1].color.depth_mode, 1);
}
