// The native-wide surfaces through a level switch: each is made again at
// the new level with its shown rows rescaled into it, or, when no new one
// can be had, dropped (growing past its level) or rescaled in place in
// bands through the scratch (it is large enough), ordered so that no band
// overwrites rows still to be read.
#include <algorithm>

#include "render_gl/context/gl_api.h"
#include "render_gl/surfaces/gl_dynres.h"
#include "render_gl/surfaces/gl_dynres_internal.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_scratch.h"
#include "render_gl/wide/gl_wide.h"

namespace {
struct Columns {
    i32 a, b;
};
constexpr i32 k_band_rows = 64;

void delete_surface(GLuint* framebuffer, GLuint* texture, GLuint* renderbuffer) {
    if (*framebuffer) gl.DeleteFramebuffers(1, framebuffer);
    if (*texture) gl.DeleteTextures(1, texture);
    if (*renderbuffer) gl.DeleteRenderbuffers(1, renderbuffer);
    *framebuffer = *texture = *renderbuffer = 0;
}

void rescale_in_place(GlWideSlot& slot, const Columns* cols, i32 n, i32 first, i32 end, i32 old, i32 level) {
    GlSurfaces& g = gl_surfaces;
    const i32 W = gl_wide.width;
    if (!gl_ensure_scratch_texture(g.copy_scratch_texture, &g.copy_scratch_width, &g.copy_scratch_height, W * old,
                                   k_band_rows * old, "copy/stencil scratch", &g.copy_scratch_refused))
        return;
    const GlDynresResources& r = gl_dynres_res;
    const i32 bands = (end - first + k_band_rows - 1) / k_band_rows;
    for (i32 i = 0; i < bands; ++i) {
        // Shrinking writes below what it reads: top band first; growing the reverse.
        const i32 band = level < old ? i : bands - 1 - i;
        const i32 v = first + band * k_band_rows, h = std::min(k_band_rows, end - v);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, slot.framebuffer);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g.copy_scratch_fbo);
        gl.Disable(GL_SCISSOR_TEST);
        gl.BlitFramebuffer(0, v * old, W * old, (v + h) * old, 0, 0, W * old, h * old, GL_COLOR_BUFFER_BIT,
                           GL_NEAREST);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        for (i32 c = 0; c < n; ++c) {
            gl_dynres_begin_pass(slot.framebuffer, cols[c].a * level, v * level, (cols[c].b - cols[c].a) * level,
                                 h * level, r.rescale_program, g.copy_scratch_texture);
            gl.Uniform1i(r.re_src, 0);
            gl.Uniform1i(r.re_old, old);
            gl.Uniform1i(r.re_new, level);
            gl.Uniform2i(r.re_off, cols[c].a * level, v * level);
            gl.Uniform2i(r.re_src_off, cols[c].a * old, 0);
            gl_dynres_end_pass();
        }
    }
}
}  // namespace

i32 gl_dynres_rescale_wide_surfaces(i32 old, i32 level) {
    GlWideState& w = gl_wide;
    const i32 W = w.width, X = w.extra;
    if (W <= 0) return 0;
    // With the fast path the centre is the VRAM picture, composed again at
    // the next wide present: only the sides are kept.
    Columns cols[2] = {{0, W}, {0, 0}};
    i32 n = 1;
    if (X >= 1 && !w.anchor && gl_wide_fast() && W - 2 * X >= 1) {
        cols[0] = {0, X}, cols[1] = {W - X, W};
        n = 2;
    }
    i32 reallocs = 0;
    for (i32 s = 0; s < GL_WIDE_SLOTS; ++s) {
        GlWideSlot& slot = w.slots[s];
        if (!slot.framebuffer) continue;
        const bool shown = slot.shown_first < slot.shown_end;
        const i32 first = shown ? slot.shown_first : 0, end = shown ? slot.shown_end : 512;
        GLuint texture = 0, renderbuffer = 0, framebuffer = 0;
        const bool made = !gl_dynres_allocation_fails(level) &&
                          dynres_create_wide_surface(level, &texture, &renderbuffer, &framebuffer);
        if (made) {
            for (i32 c = 0; c < n; ++c)
                dynres_rescale_rect(slot.texture, cols[c].a * old, first * old, old, framebuffer, cols[c].a, first,
                                    cols[c].b - cols[c].a, end - first, level);
            if (w.target == slot.framebuffer) w.target = framebuffer;
            delete_surface(&slot.framebuffer, &slot.texture, &slot.depth_stencil);
            slot.framebuffer = framebuffer, slot.texture = texture, slot.depth_stencil = renderbuffer;
            slot.level = level;
            ++reallocs;
        } else if (level > slot.level) {
            // Too small for the new level; the wide path makes it again on demand.
            if (w.target == slot.framebuffer) w.target = 0, w.target_slot = -1;
            delete_surface(&slot.framebuffer, &slot.texture, &slot.depth_stencil);
            slot.key = -1;
            slot.level = 0;
            continue;
        } else {
            rescale_in_place(slot, cols, n, first, end, old, level);
        }
        gl_wide_mark_stencil_rect(s, 0, 0, W, 512);
    }
    return reallocs;
}
