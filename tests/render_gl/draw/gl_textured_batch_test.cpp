// The textured batch's rules: texel limits of sprites and triangles, the
// semi state (mode 2 never mixed), what breaks a batch and in which order
// batches flush, texture-window batching, the LOD option's anisotropy, the
// single-texel fetch rules, and the mask mirror after an opaque STP draw.
#include <vector>

#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_color_batcher.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/draw/gl_mask_stencil.h"
#include "render_gl/draw/gl_textured_batcher.h"
#include "render_gl/gl_options.h"
#include "render_gl/vram/gl_coherence.h"
#include "tests/render_gl/draw/gl_batch_sinks.h"
#include "tests/render_gl/draw/gl_color_scene.h"
#include "tests/render_gl/gl_compare.h"

using namespace gl_test;

namespace {
// Flushes in order: 'c' colour, 't' textured, with the textured keys.
std::string s_order;
std::vector<GlTexturedKey> s_keys;

void record_color(const GlColorKey&, const ColorVertex*, i32) { s_order += 'c'; }
void record_textured(const GlTexturedKey& key, const TexturedVertex*, i32) {
    s_order += 't';
    s_keys.push_back(key);
}

struct SinkScope : BatchSinks {
    SinkScope() : BatchSinks(record_color, record_textured) {
        s_order.clear();
        s_keys.clear();
    }
    ~SinkScope() { set_texture_window_batching(false); }
};

const float k_white[9] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};

void textured(i32 semi = -1) {
    const i32 xs[3] = {0, 20, 0}, ys[3] = {0, 0, 20}, us[3] = {0, 20, 0}, vs[3] = {0, 0, 20};
    gl_batch_textured_polygon(xs, ys, us, vs, k_white, 15, 0, 480, false, semi, nullptr);   // 4-bit page at x 960
}
void colour() {
    const i32 xs[3] = {0, 20, 0}, ys[3] = {0, 0, 20};
    const u16 c[3] = {31, 31, 31};
    gl_batch_color_polygon(GL_PRIM_TRIANGLES, xs, ys, c, 3, -1, false);
}
}  // namespace

TEST(GlTexturedLimits, SpriteAxes) {
    struct Case {
        i32 s, e, lo, hi, s_after, e_after;
    } cases[] = {
        {0, 16, 0, 15, 0, 16},       // 1:1, far edge left out
        {16, 0, 1, 16, 17, 1},       // flipped: samples 1..16, the vertices raised by 1
        {250, 260, 0, 255, 250, 260},  // across two 256-texel blocks
        {300, 310, 44, 53, 300, 310},  // one block: modulo 256
        {7, 7, 7, 7, 7, 7},
    };
    for (const Case& c : cases) {
        i32 s = c.s, e = c.e, lo = -1, hi = -1;
        gl_uv_rect_axis(&s, &e, &lo, &hi);
        EXPECT_EQ(lo, c.lo) << c.s << ".." << c.e;
        EXPECT_EQ(hi, c.hi) << c.s << ".." << c.e;
        EXPECT_EQ(s, c.s_after);
        EXPECT_EQ(e, c.e_after);
    }
}

TEST(GlTexturedLimits, TriangleAxes) {
    struct Case {
        i32 xs[3], ys[3], c[3];
        bool affine;
        i32 lo, hi, raised;   // raised: added to the three coordinates
    } cases[] = {
        {{0, 10, 0}, {0, 0, 10}, {250, 260, 255}, false, 0, 255, 0},   // 250..260: the whole page
        {{0, 10, 0}, {0, 0, 10}, {0, 10, 0}, true, 0, 9, 0},           // grows along x only: max lowered
        {{0, 10, 0}, {0, 0, 10}, {10, 0, 10}, true, 1, 10, 1},         // falls along x only: min raised, +1
        {{0, 10, 0}, {0, 0, 10}, {0, 10, 10}, true, 0, 10, 0},         // changes along both: plain
        {{0, 10, 20}, {0, 10, 20}, {0, 5, 9}, true, 0, 9, 0},          // degenerate: plain
        {{0, 10, 0}, {0, 0, 10}, {0, 10, 0}, false, 0, 10, 0},         // perspective: plain
    };
    for (const Case& c : cases) {
        i32 v[3] = {c.c[0], c.c[1], c.c[2]}, lo = -1, hi = -1;
        gl_uv_triangle_axis(c.xs, c.ys, v, c.affine, &lo, &hi);
        EXPECT_EQ(lo, c.lo) << c.c[0] << " " << c.c[1] << " " << c.c[2];
        EXPECT_EQ(hi, c.hi) << c.c[0] << " " << c.c[1] << " " << c.c[2];
        for (i32 i = 0; i < 3; ++i) EXPECT_EQ(v[i], c.c[i] + c.raised);
    }
}

// Mode 2 subtracts even with the check off; the other modes mix then, one
// primitive per batch; with the check on each mode is its own.
TEST(GlTexturedBatch, SemiStateOfEachMode) {
    SinkScope scope;
    for (bool check : {false, true}) {
        gl_draw.check_mask = check;
        for (i32 m = -1; m < 4; ++m) textured(m);
        gl_flush_batches();
    }
    const s64 want[10] = {-1, GL_SEMI_MIXED, GL_SEMI_MIXED, 2, GL_SEMI_MIXED, -1, 0, 1, 2, 3};
    ASSERT_EQ(s_keys.size(), 10u);
    for (i32 i = 0; i < 10; ++i) {
        EXPECT_EQ((s_keys[(size_t)i].semi & GL_SEMI_SEPARATE) != 0, want[i] != -1) << i;
        EXPECT_EQ((s32)(s_keys[(size_t)i].semi & 0xFFFFFFFF), (s32)want[i]) << i;
    }
}

TEST(GlTexturedBatch, ColourTexturedColourFlushInOrder) {
    SinkScope scope;
    colour();
    textured();
    textured();
    colour();
    gl_flush_batches();
    EXPECT_EQ(s_order, "ctc");
}

TEST(GlTexturedBatch, KeyChangesAndCapacityBreakTheBatch) {
    SinkScope scope;
    textured();
    textured(1);   // separate: flushes the open batch, then itself
    textured();
    gl_draw.set_mask = 1;
    textured();
    gl_flush_batches();
    EXPECT_EQ(s_order, "tttt");
    s_order.clear();
    for (i32 i = 0; i < 2730; ++i) textured();   // 8,190 vertices
    EXPECT_EQ(s_order, "");
    EXPECT_EQ(gl_textured_batch_pending(), 8190);
    textured();
    EXPECT_EQ(s_order, "t");
    EXPECT_EQ(gl_textured_batch_pending(), 3);
}

// Primitives differing only in window share a batch with window batching
// on and the check off; not with the check on, nor with batching off.
TEST(GlTexturedBatch, TextureWindowBatching) {
    SinkScope scope;
    struct Case {
        bool batching, check;
        const char* order;
    } cases[] = {{false, false, "tt"}, {true, false, "t"}, {true, true, "tt"}};
    for (const Case& c : cases) {
        s_order.clear();
        // Any non-zero value turns batching on; the answer is the stored flag.
        EXPECT_EQ(set_texture_window_batching(c.batching ? 5 : 0), c.batching ? 1 : 0);
        gl_draw.check_mask = c.check;
        gl_draw.window_mask_x = 0;
        textured();
        gl_draw.window_mask_x = 1;
        textured();
        gl_flush_batches();
        EXPECT_EQ(s_order, c.order) << c.batching << " " << c.check;
    }
}

TEST(GlTexturedBatch, LodAnisotropyIsClamped) {
    const struct {
        i32 given, stored;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {16, 16}, {99, 16}, {-5, 1}};
    for (const auto& c : cases) {
        texture_lod(1, c.given);
        EXPECT_EQ(gl_texture_anisotropy(), c.stored) << c.given;
        EXPECT_TRUE(gl_texture_lod());
    }
    texture_lod(0, 1);
    EXPECT_FALSE(gl_texture_lod());
}

namespace {
using GlTexturedFetch = GlCompareFixture;
}

// One-texel sprites read back raw: the 4-bit nibble, transparent and black
// STP 15-bit words, and the texture window.
TEST_F(GlTexturedFetch, SingleTexelRules) {
    ASSERT_TRUE(start_opengl(1));
    whole_area();
    upload(0, 0, 64, 1, [](i32, i32) { return (u16)0x1111; });
    upload(256, 0, 4, 1, [](i32 i, i32) { return (u16)(0x4321 + i * 0x1111); });   // 4-bit page at x 256
    upload(0, 300, 16, 1, [](i32 i, i32) { return (u16)(i + 1); });                // CLUT: index i gives i + 1
    upload(512, 0, 16, 1, [](i32 i, i32) { return (u16)(i == 0 ? 0x0000 : i == 1 ? 0x8000 : 0x0100 + i); });
    gp0({0x02000000u | bgr(3, 3, 3), xy(600, 200), 16u << 16 | 64u});
    struct Case {
        u32 page, window;
        i32 u;
        u16 want;
    } cases[] = {
        {4 | 0 << 7, 0, 5, 0x0004},                       // u 5: word 1 (0x5432), nibble 1 = 3, entry 4
        {8 | 2 << 7, 0, 0, (u16)grey(3)},                 // 0x0000: transparent, the fill stays
        {8 | 2 << 7, 0, 1, 0x8000},                       // 0x8000: black with STP
        {8 | 2 << 7, 1u | 1u << 10, 5, 0x010D},          // window mask 1 offset 1: u 5 reads 13
        {8 | 2 << 7, 1u, 5, 0x0105},                      // offset 0: u 5
    };
    i32 x = 600;
    for (const Case& c : cases) {
        gpu_write_gp0(0xE1000000u | c.page);
        gpu_write_gp0(0xE2000000u | c.window);
        gp0({0x6D000000u, xy(x, 200), (u32)(300 << 6) << 16 | (u32)c.u});   // raw 1 x 1 sprite
        x += 2;
    }
    const Vram v = read_vram();
    x = 600;
    for (const Case& c : cases) {
        EXPECT_EQ(v[200 * 1024 + (size_t)x], c.want) << "u " << c.u << " page " << c.page;
        x += 2;
    }
}

// An opaque draw of STP texels with the check off stores alpha 1 without
// the stencil mirror: the flag goes clear, and the next check-mask draw
// first rebuilds the mirror, so that its pixels survive.
TEST_F(GlTexturedFetch, OpaqueStpDrawLeavesTheMirrorToBeRebuilt) {
    ASSERT_TRUE(start_opengl(1));
    whole_area();
    upload(512, 0, 16, 16, [](i32, i32) { return (u16)0x801F; });   // red STP texels
    mask_bits(false, false);
    EXPECT_TRUE(gl_mask_mirror_valid());
    gpu_write_gp0(0xE1000000u | 8 | 2 << 7);
    gp0({0x65000000u, xy(100, 100), 0u, 16u << 16 | 16u});
    gl_flush_batches();
    EXPECT_FALSE(gl_mask_mirror_valid());
    mask_bits(false, true);
    EXPECT_TRUE(gl_mask_mirror_valid());
    rect(bgr(0, 31, 0), 96, 96, 32, 32);
    const Vram v = read_vram();
    EXPECT_EQ(v[100 * 1024 + 100] & 0x7FFF, 0x001F) << "the STP pixel was protected";
    EXPECT_EQ(v[96 * 1024 + 96], 0x03E0);
}
