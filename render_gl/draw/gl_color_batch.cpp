// The colour batch (untextured triangles, rectangles and lines) and its
// flush into the VRAM surface at the surface scale.
#include <algorithm>
#include <cstring>

#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_draw_passes.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/wide/gl_wide.h"

namespace {
// Every vertex below count was appended under the one key; while count is 0 the key is left over
// from the last batch.
struct ColorBatch {
    ColorVertex v[GL_BATCH_VERTICES];
    i32 count;
    GlColorKey key;
};
ColorBatch s_batch;
u64 s_flushes = 0;
GlColorSink s_sink = nullptr;

// Leaves out lines, which joins tests by itself.
bool same_key(const GlColorKey& a, const GlColorKey& b) {
    return a.blend == b.blend && a.set_mask == b.set_mask && a.wide_class == b.wide_class &&
           a.depth_mode == b.depth_mode && a.bloom == b.bloom;
}

// Whether the open batch takes the primitive as it stands. A widened line
// joins a triangle batch of its blend and mask whatever the batch's wide
// class and bloom flag; a thin line joins only a line batch.
bool joins(GlColorShape shape, const GlColorKey& key) {
    const GlColorKey& k = s_batch.key;
    switch (shape) {
    case GL_SHAPE_TRIANGLE: return !k.lines && same_key(k, key);
    case GL_SHAPE_LINE:
        return k.lines && k.blend == key.blend && k.set_mask == key.set_mask && k.wide_class == 0 &&
               k.depth_mode == 0;
    default: return !k.lines && k.blend == key.blend && k.set_mask == key.set_mask && k.depth_mode == 0;
    }
}


// A widened line's quad carries its end points (tri_c[2] = -1).
bool has_wide_lines(const ColorVertex* v, i32 count) {
    // One line vertex decides for the whole batch, as a widened line may have joined behind any
    // number of triangles.
    for (i32 i = 0; i < count; ++i)
        if (v[i].tri_c[2] < 0.0f && v[i].tri_c[0] >= 0.0f) return true;
    return false;
}

void draw(const GlColorKey& key, const ColorVertex* v, i32 count) {
    gl_color_draw_to(gl_main_draw_target(), key, v, count, gl_draw.check_mask != 0);
    gl_wide_replicate_color(&key, v, count, key.lines);
}
}  // namespace

GlDrawTarget gl_main_draw_target() {
    const i32 s = gl_scale.surface_scale;
    const GlDrawState& d = gl_draw;
    // The draw area is inclusive, hence the + 1: left 0 and right 319 at scale 2 give a scissor
    // 640 wide. An inverted area clamps to 0, which draws nothing; glScissor rejects a negative
    // size and would keep the previous box.
    return {gl_surfaces.vram_fbo,
            1024 * s,
            512 * s,
            s,
            d.area_left * s,
            d.area_top * s,
            std::max(d.area_right - d.area_left + 1, 0) * s,
            std::max(d.area_bottom - d.area_top + 1, 0) * s,
            true};
}

void gl_color_draw_to(const GlDrawTarget& t, const GlColorKey& key, const ColorVertex* v, i32 count,
                      bool check_mask) {
    const GlObjects& o = gl_objects;
    gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    gl.Viewport(0, 0, t.width, t.height);
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(t.scissor_x, t.scissor_y, t.scissor_w, t.scissor_h);
    if (key.lines) gl.LineWidth((float)t.scale);
    gl.UseProgram(o.color_program);
    gl.BindVertexArray(o.color_vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, o.color_vbo);
    gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)count * (GLsizeiptr)sizeof(ColorVertex), v, GL_STREAM_DRAW);
    // Runs before the blend and stencil set-up because its mode 1 pre-pass turns both off. Mode 2
    // skips that set-up, so its draw keeps the stencil test off and touches depth alone.
    gl_depth_begin(key.depth_mode, o.color_u.zbias, count);
    if (key.depth_mode != 2) {
        gl_apply_blend(key.blend);
        gl_apply_mask_stencil(key.set_mask != 0, check_mask);
    }
    const GLenum primitive = key.lines ? GL_LINES : GL_TRIANGLES;
    gl.DrawArrays(primitive, 0, count);
    // Marking follows the colour draw, since it replaces the stencil function and write mask, and
    // precedes gl_depth_end, since it still needs the depth test.
    if (gl_bloom_marks(key.depth_mode)) {
        const bool opaque = key.blend < 0;
        const i32 mode = key.blend & 3;
        // Opaque has to be tested apart: blend -1 & 3 is 3, which would pass for the additive mode
        // 3.
        gl.Uniform1i(o.color_u.badd, !opaque && (mode == 1 || mode == 3) ? 1 : 0);
        gl_bloom_draw(gl_bloom_passes(opaque, key.bloom, opaque && key.bloom == 1 && has_wide_lines(v, count)),
                      o.color_u.bcls, o.color_u.zbias, primitive, count);
        gl.Uniform1i(o.color_u.badd, 0);
    }
    // Must come before the reset, which unbinds the program whose zbias this sets.
    gl_depth_end(key.depth_mode, o.color_u.zbias);
    if (key.lines) gl.LineWidth(1.0f);
    gl_reset_draw_state();
}

bool gl_color_batch_fits(GlColorShape shape, i32 pending) {
    const i32 full_at = shape == GL_SHAPE_TRIANGLE ? GL_BATCH_VERTICES - 2
                        : shape == GL_SHAPE_LINE   ? GL_BATCH_VERTICES - 1
                                                   : GL_BATCH_VERTICES - 5;
    return pending < full_at;
}

// Room is checked by shape and not by count, so count must be the shape's own 3, 2 or 6 or the
// copy could run past the array. A flush leaves the batch empty, and the primitive then opens a
// new one under its own key.
void gl_color_batch_append(GlColorShape shape, const GlColorKey& key, const ColorVertex* v, i32 count) {
    if (s_batch.count > 0 && (!joins(shape, key) || !gl_color_batch_fits(shape, s_batch.count))) gl_flush_color_batch();
    if (s_batch.count == 0) {
        s_batch.key = key;
        // The shape decides, whatever the caller's key holds in lines.
        s_batch.key.lines = shape == GL_SHAPE_LINE;
    }
    std::memcpy(s_batch.v + s_batch.count, v, sizeof(ColorVertex) * (size_t)count);
    s_batch.count += count;
}

void gl_flush_color_batch() {
    if (s_batch.count == 0) return;
    const GlColorKey key = s_batch.key;
    const i32 count = s_batch.count;
    // Emptied before drawing, so a flush reached from inside the draw returns at once. The
    // vertices stay in place and are drawn from there; with no sink and no pipeline they are
    // dropped, though still counted as a flush.
    s_batch.count = 0;
    ++s_flushes;
    if (s_sink) {
        s_sink(key, s_batch.v, count);
        return;
    }
    if (!gl_pipeline_ready()) return;
    gl_wide_stencil_before_flush();
    draw(key, s_batch.v, count);
}

void gl_color_draw_immediate(const GlColorKey& key, const ColorVertex* v, i32 count) {
    // What was batched earlier has to land first to keep the drawing order.
    gl_flush_color_batch();
    ++s_flushes;
    if (s_sink) {
        s_sink(key, v, count);
        return;
    }
    if (gl_pipeline_ready()) draw(key, v, count);
}

void gl_flush_line_batch() {
    if (s_batch.count > 0 && s_batch.key.lines) gl_flush_color_batch();
}

i32 gl_color_batch_pending() { return s_batch.count; }
const GlColorKey& gl_color_batch_key() { return s_batch.key; }
u64 gl_color_batch_flushes() { return s_flushes; }
void gl_color_batch_set_sink(GlColorSink sink) { s_sink = sink; }
void gl_color_batch_reset() { s_batch.count = 0; }
