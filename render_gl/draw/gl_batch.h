// The pending batches of the OpenGL draw path. A console primitive is not
// drawn when it arrives: its vertices join the open batch, and the batch
// is drawn with one upload when something forces a flush (a key change,
// a full batch, or any operation that reads or changes VRAM, the draw
// area, the mask flags or an option). Only one batch holds work at a time,
// so drawing order equals arrival order. The console's per-pixel rules
// travel as GL state: the semi-transparency mode as blend equations and
// constants, the mask bit as alpha with stencil bit 0 as its mirror.
// The context's thread.
#pragma once
#include <GL/glcorearb.h>

#include "platform/types.h"

// A vertex of the colour batch: position in VRAM pixels, the 5-bit
// channels as k x 8 / 255 (or k / 31 without accurate blending) and the
// packed code a = mask + 2 x (sz + 65536 x cp) + 262144 x dither. Each
// vertex of a triangle also carries the whole triangle's integer setup
// (corner positions in VRAM pixels and 15-bit colours), from which the
// program steps the colours exactly as the software rasteriser does. A
// line's vertices carry its two end points and colours in [0] and [1] with
// tri_c[2] = -1; anything else carries tri_c[0] = -1 and is interpolated.
struct ColorVertex {
    float x, y, r, g, b, a;
    float tri_x[3], tri_y[3], tri_c[3];
};
static_assert(sizeof(ColorVertex) == 60);

constexpr i32 GL_BATCH_VERTICES = 8190;
constexpr float GL_CODE_DITHER = 262144.0f;   // dither-eligible primitive

// What a colour batch shares: every primitive in it was drawn under it.
struct GlColorKey {
    i32 blend;        // -1 opaque, else the semi-transparency mode 0..3 (bit 31: opaque)
    i32 set_mask;
    i32 wide_class;   // 0 world, 1 HUD or flat backdrop, 2 textured HUD quad
    i32 depth_mode;   // 0 none, 1 depth-tested, 2 depth clear
    i32 bloom;
    bool lines;       // GL lines instead of triangles
};

enum GlColorShape : i32 { GL_SHAPE_TRIANGLE, GL_SHAPE_LINE, GL_SHAPE_WIDE_LINE };

// Appends a primitive of `count` vertices (3 for a triangle, 2 for a line,
// 6 for a widened line) under `key`, flushing first when the open batch
// does not take it: another key, the wrong shape, or no room.
// Whether a primitive of the shape still fits with `pending` vertices in
// the batch: a triangle up to 8,187, a line up to 8,188, a widened line up
// to 8,184, so that a batch never holds more than 8,190.
bool gl_color_batch_fits(GlColorShape shape, i32 pending);
void gl_color_batch_append(GlColorShape shape, const GlColorKey& key, const ColorVertex* v, i32 count);
// Flushes the colour batch, then draws the primitive at once on its own.
void gl_color_draw_immediate(const GlColorKey& key, const ColorVertex* v, i32 count);
void gl_flush_color_batch();     // draws and empties the colour batch; nothing when empty
void gl_flush_textured_batch();  // ... the textured batch
void gl_flush_line_batch();      // the colour batch only when it holds lines
// Both batches, colour first.
inline void gl_flush_batches() {
    gl_flush_color_batch();
    gl_flush_textured_batch();
}
i32 gl_color_batch_pending();    // vertices waiting in the colour batch
const GlColorKey& gl_color_batch_key();
u64 gl_color_batch_flushes();    // flushes that drew something, since start

// Where a batch is drawn: a framebuffer of width x height pixels at
// `scale` pixels per VRAM pixel, the scissor in those pixels; `main` is the
// VRAM surface (whose stencil mirror the draw keeps track of).
struct GlDrawTarget {
    GLuint framebuffer;
    i32 width, height, scale;
    i32 scissor_x, scissor_y, scissor_w, scissor_h;
    bool main;
};
// The VRAM surface at the surface scale, scissored to the draw area.
GlDrawTarget gl_main_draw_target();
// Draws vertices into a target with the batch's state and the given
// check-mask flag, the programs' position uniforms as they stand.
void gl_color_draw_to(const GlDrawTarget& t, const GlColorKey& key, const ColorVertex* v, i32 count,
                      bool check_mask);
struct GlTexturedKey;
struct TexturedVertex;
void gl_textured_draw_to(const GlDrawTarget& t, const GlTexturedKey& key, const TexturedVertex* v, i32 count,
                         bool check_mask);

// Blend and mask state of a draw with blend value `blend` (bit 31 set:
// opaque), set-mask `set_mask` and check-mask `check_mask`; leaves the
// stencil test on with write mask 1.
void gl_apply_blend(i32 blend);
void gl_apply_mask_stencil(bool set_mask, bool check_mask);
// The mode-0 and mode-3 constants of the colour basis.
float gl_blend_constant(i32 mode, bool accurate);
// Blending off, equations add, stencil and scissor tests off, nothing bound.
void gl_reset_draw_state();

// A vertex of the textured batch: position in VRAM pixels; texel position;
// colour (8-bit channels / 255; a = 1); texture page and CLUT origins in
// VRAM pixels; depth code (0 4-bit, 1 8-bit, 2 15-bit); raw flag (not
// modulated); the texel limits u min, v min, u max, v max; semi code (0
// opaque, else mode + 1, plus 8 when dither-eligible); perspective weight
// q (0: affine); texture window word (GP0 E2h layout); HD source and mode
// (0: none); filter word (filter mode | LOD flag << 4). An affine triangle
// at integer positions also carries its whole setup, from which the
// program walks the texel position and colour exactly as the software
// rasteriser does: per corner (x + 2048) x 4096 + y + 2048, u and v
// packed as u x 512 + v, and the 15-bit colour; tri_xy[0] = -1 marks a
// primitive without it (interpolated).
struct TexturedVertex {
    float x, y, u, v, r, g, b, a;
    float page_x, page_y, clut_x, clut_y, depth, raw;
    float limits[4];
    float semi, q, window;
    float hd_source[4];
    float hd_mode, filter;
    float tri_xy[3], tri_uv[3], tri_c[3];
};
static_assert(sizeof(TexturedVertex) == 144);

// The semi state of a textured batch, in its low 32 bits: -1 opaque, 0..3
// one mode, 4 mixed
// (the fragment program supplies the destination factor through its
// second output), and the separate flag: such a primitive is drawn in a
// batch of its own.
constexpr s64 GL_SEMI_MIXED = 4;
constexpr s64 GL_SEMI_SEPARATE = (s64)1 << 32;

// What a textured batch shares.
struct GlTexturedKey {
    s64 semi;
    i32 set_mask;
    i32 filter;        // the filter word, compared only while the check flag is on
    i32 wide_class;
    i32 window[4];     // mask x, mask y, offset x, offset y (8-pixel units)
    i32 depth_mode;
    i32 bloom;
    u32 bank_texture;  // texture sources: bank (0 none), its live palette, HD texture
    i32 bank_live;
    u32 hd_texture;
};

// Appends a textured triangle (3 vertices), flushing first when the open
// batch does not take it: the break order is the texture sources (or a
// separate primitive), the semi state, the set-mask flag, with the check
// on the filter word, the wide class, the texture window (unless window
// batching is on and the check off), the depth mode and the bloom flag;
// and capacity (8,187 vertices pending at most). A separate primitive is
// flushed right after.
void gl_textured_batch_append(const GlTexturedKey& key, const TexturedVertex* v);
i32 gl_textured_batch_pending();
const GlTexturedKey& gl_textured_batch_key();
u64 gl_textured_batch_flushes();
using GlTexturedSink = void (*)(const GlTexturedKey& key, const TexturedVertex* v, i32 count);
void gl_textured_batch_set_sink(GlTexturedSink sink);
void gl_textured_batch_reset();
// Texture-window batching: primitives of different windows share a batch
// while the check flag is off (the window travels per vertex).
bool gl_texture_window_batching();
// The texture LOD flag and the anisotropy (1..16) of the textured program.
bool gl_texture_lod();
i32 gl_texture_anisotropy();

// Test and benchmark seam: while set, a flush hands its vertices to `sink`
// instead of drawing them (null: draw).
using GlColorSink = void (*)(const GlColorKey& key, const ColorVertex* v, i32 count);
void gl_color_batch_set_sink(GlColorSink sink);
// Start-up and shutdown: the batch emptied, its counter kept.
void gl_color_batch_reset();
