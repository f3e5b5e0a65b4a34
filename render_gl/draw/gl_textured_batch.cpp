// The textured batch (textured triangles and sprites) and its flush into
// the VRAM surface: the pass sequence of its semi state carries the
// console's rule that only STP texels blend, and the mask bit.
#include <algorithm>
#include <cstring>

#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_draw_passes.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/draw/gl_mask_stencil.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/wide/gl_wide.h"

namespace {
// Triangles waiting for one draw call, three vertices each, with the key they share. The key
// describes the contents only while count is above 0.
struct TexturedBatch {
    TexturedVertex v[GL_BATCH_VERTICES];
    i32 count;
    GlTexturedKey key;
};
TexturedBatch s_batch;
u64 s_flushes = 0;
// When set, it receives each flushed batch in place of the GPU. The vertices it gets are the
// batch's own array, which the next append overwrites.
GlTexturedSink s_sink = nullptr;

bool same_window(const GlTexturedKey& a, const GlTexturedKey& b) {
    return a.window[0] == b.window[0] && a.window[1] == b.window[1] && a.window[2] == b.window[2] &&
           a.window[3] == b.window[3];
}

// Tells whether a triangle with key k can share the waiting draw call. Bound textures and uniforms
// hold for a whole call, so those parts of the key must match.
bool joins(const GlTexturedKey& k) {
    const GlTexturedKey& o = s_batch.key;
    const bool check = gl_draw.check_mask != 0;
    if (o.bank_texture != k.bank_texture || o.bank_live != k.bank_live || o.hd_texture != k.hd_texture ||
        (k.semi & GL_SEMI_SEPARATE))
        return false;
    if (o.semi != k.semi || o.set_mask != k.set_mask) return false;
    // Each vertex carries its own filter, so filters may mix in a batch while the mask check is
    // off.
    if (check && o.filter != k.filter) return false;
    if (o.wide_class != k.wide_class) return false;
    // The window travels in the vertices too; different windows mix only with window batching on
    // and the mask check off.
    if (!(gl_texture_window_batching() && !check) && !same_window(o, k)) return false;
    return o.depth_mode == k.depth_mode && o.bloom == k.bloom;
}

void set_semipass(i32 pass) { gl.Uniform1i(gl_objects.textured_u.semipass, pass); }

void draw_vertices(i32 count) { gl.DrawArrays(GL_TRIANGLES, 0, count); }

// The passes of semi state `semi` with set-mask s and check-mask c;
// answers the last pass's u_semipass.
i32 passes(s64 semi, bool s, bool c, i32 count, bool main) {
    const GlTexturedUniforms& u = gl_objects.textured_u;
    // The low 32 bits hold the state: opaque is stored as 0xFFFFFFFF, which the cast turns back
    // into -1.
    const i32 b = (i32)(semi & 0xFFFFFFFF);
    gl.Uniform1i(u.semimode, b >= 1 ? b : 0);
    if (b < 0) {
        gl.Disable(GL_BLEND);
        gl_apply_mask_stencil(s, c);
        set_semipass(0);
        draw_vertices(count);
        if (c) {
            // STP texels set the mirror where they landed.
            gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            // Only a pixel whose mirror bit is 0 passes, and INVERT makes it 1, so a second STP
            // texel on the same pixel fails.
            gl.StencilFunc(GL_EQUAL, 0, 1);
            gl.StencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
            set_semipass(2);
            draw_vertices(count);
            gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
        // With both flags off, a draw to the main surface leaves the mirror out of date;
        // gl_set_mask_bits has it rebuilt before the check is turned on.
        if (!c && !s && main) gl_mask_mirror_invalidate();
        return c ? 2 : 0;
    }
    if (b == GL_SEMI_MIXED) {
        gl.Enable(GL_BLEND);
        gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        // Dual-source blending: the result is the source colour plus the destination times the
        // shader's second alpha, so every texel picks its own weight in a single pass. A source of
        // 0.25 over 0.5 with weight 0.5 gives 0.5. Subtraction does not fit this equation, and
        // semi_state keeps mode 2 out of the mixed state. Alpha is simply replaced.
        gl.BlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
        if (s) {
            gl.Enable(GL_STENCIL_TEST);
            gl.StencilMask(1);
            gl.StencilFunc(GL_ALWAYS, 1, 1);
            gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        } else {
            gl.Disable(GL_STENCIL_TEST);
            if (main) gl_mask_mirror_invalidate();
        }
        set_semipass(0);
        draw_vertices(count);
        return 0;
    }
    // One mode: texels without STP opaque, then the STP texels blended.
    gl.Disable(GL_BLEND);
    gl_apply_mask_stencil(s, c);
    // The whole batch's texels without STP land before any STP texel blends, so triangle order
    // holds within a pass but not across the two. GL_SEMI_SEPARATE avoids this by drawing a
    // triangle alone.
    set_semipass(1);
    draw_vertices(count);
    gl_apply_blend(b);
    if (c) {
        // Under the check, overlapping STP texels blend at most once per pixel: the first turns
        // the bit to 1 and later ones fail.
        gl.StencilFunc(GL_EQUAL, 0, 1);
        gl.StencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
    } else {
        gl.StencilFunc(GL_ALWAYS, 1, 1);
        gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
    set_semipass(2);
    draw_vertices(count);
    return 2;
}

void draw(const GlTexturedKey& key, const TexturedVertex* v, i32 count) {
    // The check flag is read at flush time and is not in the key, which is why gl_set_mask_bits
    // flushes before changing it.
    gl_textured_draw_to(gl_main_draw_target(), key, v, count, gl_draw.check_mask != 0);
    gl_wide_replicate_textured(&key, v, count);
}
}  // namespace

void gl_textured_draw_to(const GlDrawTarget& t, const GlTexturedKey& key, const TexturedVertex* v, i32 count,
                         bool check_mask) {
    const GlObjects& o = gl_objects;
    const GlSurfaces& g = gl_surfaces;
    gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    gl.Viewport(0, 0, t.width, t.height);
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(t.scissor_x, t.scissor_y, t.scissor_w, t.scissor_h);
    gl.UseProgram(o.textured_program);
    const GlTexturedUniforms& u = o.textured_u;
    gl.ActiveTexture(GL_TEXTURE2);
    gl.BindTexture(GL_TEXTURE_2D, key.hd_texture ? key.hd_texture : g.vram_upload_texture);
    gl.ActiveTexture(GL_TEXTURE1);
    // A bank brings its own palette unless it is marked live; then the palette is read from the
    // raw VRAM texture while the page below still comes from the bank.
    gl.BindTexture(GL_TEXTURE_2D, key.bank_texture && !key.bank_live ? key.bank_texture : g.vram_raw_texture);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, key.bank_texture ? key.bank_texture : g.vram_raw_texture);
    gl.Uniform1i(u.vram, 0);
    gl.Uniform1i(u.palette, 1);
    gl.Uniform1i(u.hd_texture, 2);
    gl.Uniform1i(u.maskset, key.set_mask);
    gl.BindVertexArray(o.textured_vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, o.textured_vbo);
    // The store is specified anew for each draw, so an earlier draw still reading the old contents
    // is not disturbed.
    gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)count * (GLsizeiptr)sizeof(TexturedVertex), v, GL_STREAM_DRAW);
    // The depth-only pass takes every opaque texel.
    if (key.depth_mode == 1) set_semipass(0);
    gl_depth_begin(key.depth_mode, u.zbias, count);
    const i32 last = passes(key.semi, key.set_mask != 0, check_mask, count, t.main);
    if (gl_bloom_marks(key.depth_mode)) {
        set_semipass(0);
        gl_bloom_draw(gl_bloom_passes((s32)(key.semi & 0xFFFFFFFF) < 0, key.bloom, false), u.bcls, u.zbias,
                      GL_TRIANGLES, count);
        // The bloom draw needed semipass 0; the value of the last pass is put back before the
        // depth state ends.
        set_semipass(last);
    }
    gl_depth_end(key.depth_mode, u.zbias);
    // Unit 0 comes last so that it is left as the active unit.
    for (GLenum unit : {GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0}) {
        gl.ActiveTexture(unit);
        gl.BindTexture(GL_TEXTURE_2D, 0);
    }
    gl_reset_draw_state();
}

void gl_textured_batch_append(const GlTexturedKey& key, const TexturedVertex* v) {
    const bool separate = (key.semi & GL_SEMI_SEPARATE) != 0;
    // Flushes while the old key is still in place, also when fewer than three vertices fit. A
    // separate triangle thus starts in an empty batch and is flushed again right after the copy.
    if (s_batch.count > 0 && (separate || !joins(key) || s_batch.count > GL_BATCH_VERTICES - 3))
        gl_flush_textured_batch();
    if (s_batch.count == 0) s_batch.key = key;
    std::memcpy(s_batch.v + s_batch.count, v, sizeof(TexturedVertex) * 3);
    s_batch.count += 3;
    if (separate) gl_flush_textured_batch();
}

void gl_flush_textured_batch() {
    if (s_batch.count == 0) return;
    const GlTexturedKey key = s_batch.key;
    const i32 count = s_batch.count;
    // Emptied before drawing, so a flush reached from the calls below finds nothing and cannot
    // draw the batch twice. The vertices stay in the array until the next append.
    s_batch.count = 0;
    ++s_flushes;
    if (s_sink) {
        s_sink(key, s_batch.v, count);
        return;
    }
    // Without a pipeline the batch is dropped, though it has been counted as a flush; a sink works
    // without one.
    if (!gl_pipeline_ready()) return;
    gl_wide_stencil_before_flush();
    draw(key, s_batch.v, count);
}

// Counts vertices, not triangles: two waiting triangles answer 6.
i32 gl_textured_batch_pending() { return s_batch.count; }
const GlTexturedKey& gl_textured_batch_key() { return s_batch.key; }
u64 gl_textured_batch_flushes() { return s_flushes; }
void gl_textured_batch_set_sink(GlTexturedSink sink) { s_sink = sink; }
// Discards waiting triangles without drawing them or counting a flush; the sink stays set.
void gl_textured_batch_reset() { s_batch.count = 0; }
