// The native-wide surface slots: configuration, the window, the target,
// row and side-column fills, and finding or making the surface of a key.
#include <algorithm>
#include <cstdio>

#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/gl_options.h"
#include "render_gl/hd/gl_hd_textures.h"
#include "render_gl/ring/gl_recording.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/wide/gl_wide.h"

// Shared by all the wide code. Zeroes alone are not the idle state: gl_wide_reset() has to run
// first to set the keys and target_slot to -1.
GlWideState gl_wide = {};

namespace {
// Zeroing also empties the pending stencil rectangle and the shown rows, so a reused slot inherits
// nothing.
GlWideSlot free_slot() {
    GlWideSlot s{};
    s.key = -1;
    return s;
}

// Harmless on a free slot, as names of 0 are skipped.
void delete_slot(GlWideSlot* s) {
    if (s->framebuffer) gl.DeleteFramebuffers(1, &s->framebuffer);
    if (s->texture) gl.DeleteTextures(1, &s->texture);
    if (s->depth_stencil) gl.DeleteRenderbuffers(1, &s->depth_stencil);
    *s = free_slot();
}

// The order matters: drawing the pending batches can add to the wide queue, so the queue goes
// second.
void flush_all() {
    gl_flush_batches();
    gl_flush_wide_queue();
}

// Colour and stencil of a console colour over the scissored rows of a
// surface: channels in the colour basis, alpha and stencil the mask bit.
void clear_rows(GLuint framebuffer, i32 x0, i32 x1, i32 row0, i32 row1, u16 color) {
    // The bounds passed in are already scaled by E, unlike those of the stencil marks.
    const i32 e = gl_scale.effective_scale;
    const float k = gl_accurate_blending() ? 8.0f / 255.0f : 1.0f / 31.0f;
    // Color 0x801F gives full red with alpha 1 and stencil 1. Both are written together, so a fill
    // needs no pending stencil rectangle.
    const bool mask = (color & 0x8000) != 0;
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.Viewport(0, 0, gl_wide.width * e, 512 * e);
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(x0, row0, x1 - x0, row1 - row0);
    // A clear obeys the scissor and the write masks, so state left by earlier draws would
    // otherwise keep channels or stencil bits from being written.
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.ClearColor((float)(color & 31) * k, (float)((color >> 5) & 31) * k, (float)((color >> 10) & 31) * k,
                  mask ? 1.0f : 0.0f);
    gl.StencilMask(0xFF);
    gl.ClearStencil(mask ? 1 : 0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl.Disable(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Rows [max(y E, 0), min((y + h) E, 512 E)) of the surface; false when empty.
bool surface_rows(i32 y, i32 h, i32* row0, i32* row1) {
    // Rows above the surface are cut off, not shifted: y -8 and h 24 at E 2 gives rows 0 to 32.
    const i32 e = gl_scale.effective_scale;
    *row0 = std::max(y * e, 0);
    *row1 = std::min((y + h) * e, 512 * e);
    return *row1 > *row0;
}
}  // namespace

// Without a context the GL names are simply forgotten. The draw queue is emptied separately by
// gl_wide_queue_reset().
void gl_wide_reset(bool with_context) {
    for (GlWideSlot& s : gl_wide.slots) {
        if (with_context) delete_slot(&s);
        s = free_slot();
    }
    gl_wide.width = gl_wide.extra = 0;
    gl_wide.anchor = gl_wide.origin = gl_wide.left_inset = gl_wide.right_inset = 0;
    gl_wide.target = 0;
    gl_wide.target_slot = -1;
    gl_wide.target_key = 0;
    gl_wide.limit_reported = false;
    gl_wide.full_width_drawing = false;
}

// Width and extra columns stay, so the next request makes surfaces again. Queued entries hold
// framebuffer names, so the queue must be flushed before this.
void gl_destroy_wide_surfaces() {
    for (GlWideSlot& s : gl_wide.slots) delete_slot(&s);
    gl_wide.target = 0;
    gl_wide.target_slot = -1;
}

i32 dynres_create_wide_surface(i32 level, GLuint* texture, GLuint* renderbuffer, GLuint* framebuffer) {
    const i32 w = gl_wide.width * level, h = 512 * level;
    *texture = gl_create_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    gl.GenRenderbuffers(1, renderbuffer);
    gl.BindRenderbuffer(GL_RENDERBUFFER, *renderbuffer);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    *framebuffer = 0;
    // On failure all three objects are deleted and the outputs zeroed, so the caller never holds a
    // dead name.
    if (!gl_create_framebuffer(framebuffer, *texture, *renderbuffer)) {
        if (*framebuffer) gl.DeleteFramebuffers(1, framebuffer);
        gl.DeleteTextures(1, texture);
        gl.DeleteRenderbuffers(1, renderbuffer);
        *framebuffer = *texture = *renderbuffer = 0;
        return 0;
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, *framebuffer);
    // New storage has undefined contents, and an enabled scissor test would leave part of it
    // uncleared.
    gl.Disable(GL_SCISSOR_TEST);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.StencilMask(0xFF);
    gl.ClearStencil(0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    return 1;
}

// The framebuffer is tested along with the key, so a free slot cannot match.
i32 gl_find_wide_slot(i32 key) {
    if (gl_wide.width <= 0) return -1;
    for (i32 i = 0; i < GL_WIDE_SLOTS; ++i)
        if (gl_wide.slots[i].framebuffer && gl_wide.slots[i].key == key) return i;
    return -1;
}

GLuint gl_get_wide_surface(i32 key) {
    GlWideState& w = gl_wide;
    if (w.width <= 0) return 0;
    const i32 found = gl_find_wide_slot(key);
    if (found >= 0) return w.slots[found].framebuffer;
    const i32 limit = gl_scale.gpu_max_dim;
    // The larger of the two scales is tested although the surface is made at the effective one. W
    // 428 at 8 needs 3424 by 4096 and fits a limit of 4096; at 9 its 4608 rows are refused. A
    // limit of 0 skips the test.
    const i32 e = std::max(gl_scale.effective_scale, gl_scale.dynres_levels);
    if (limit > 0 && ((s64)w.width * e > limit || 512 * e > limit)) {
        if (!w.limit_reported)
            std::printf("corvane: GL native-wide surface %dx%d at %dx exceeds the GPU limit %d; presenting 4:3\n",
                        w.width * e, 512 * e, e, limit);
        w.limit_reported = true;
        return 0;
    }
    // Takes the first free slot and evicts none: with all of them in use the result is 0. The slot
    // is filled only after creation succeeds, so a failure leaves it free.
    for (GlWideSlot& s : w.slots) {
        if (s.framebuffer) continue;
        GlWideSlot made = free_slot();
        if (!dynres_create_wide_surface(gl_scale.effective_scale, &made.texture, &made.depth_stencil,
                                        &made.framebuffer))
            return 0;
        made.key = key;
        made.level = gl_scale.effective_scale;
        s = made;
        return s.framebuffer;
    }
    return 0;
}

void gl_configure_wide_surface(u32 width_in, u32 extra) {
    if (!gl_pipeline_ready()) return;
    // Queued entries are drawn with the current width, so they must go out before it changes.
    flush_all();
    const i32 width = (i32)width_in;
    GlWideState& w = gl_wide;
    if (width <= 0) {
        gl_destroy_wide_surfaces();
        w.width = w.extra = 0;
        return;
    }
    // Textures are W columns wide, so a new width discards them and allows the limit message
    // again. A change of extra columns alone keeps the surfaces.
    if (width != w.width) {
        gl_destroy_wide_surfaces();
        w.limit_reported = false;
    }
    w.width = width;
    w.extra = (i32)extra;
}

void gl_set_wide_window(bool anchor, i32 origin, i32 left_inset, i32 right_inset) {
    GlWideState& w = gl_wide;
    if (!anchor) origin = left_inset = right_inset = 0;
    if (w.anchor == (i32)anchor && w.origin == origin && w.left_inset == left_inset && w.right_inset == right_inset)
        return;
    // Pending batches take origin and insets when they are replicated, so they are drawn under the
    // old window. Entries already queued carry their own offset and scissor and can wait.
    gl_flush_batches();
    w.anchor = anchor;
    w.origin = origin, w.left_inset = left_inset, w.right_inset = right_inset;
}

i32 gl_begin_wide_target(u32 key) {
    GlWideState& w = gl_wide;
    if (!gl_pipeline_ready()) {
        w.target = 0;
        w.target_slot = -1;
        return 0;
    }
    // Pending batches belong to the old target. The queue needs no flush, as its entries name
    // their own framebuffer.
    gl_flush_batches();
    w.target = gl_get_wide_surface((i32)key);
    w.target_slot = w.target ? gl_find_wide_slot((i32)key) : -1;
    // The key is stored even when no surface could be had.
    w.target_key = (i32)key;
    return w.target != 0;
}

void gl_end_wide_target() {
    gl_flush_batches();
    gl_wide.target = 0;
    gl_wide.target_slot = -1;
}

void gl_fill_wide_rows(i32 key, i32 y, i32 h, u16 color) {
    if (!gl_pipeline_ready()) return;
    gl_flush_textured_batch();
    // A waiting batch would otherwise be replayed over the fill.
    gl_flush_wide_queue();
    const GLuint fb = gl_get_wide_surface(key);
    i32 row0 = 0, row1 = 0;
    if (!fb || !surface_rows(y, h, &row0, &row1)) return;
    clear_rows(fb, 0, gl_wide.width * gl_scale.effective_scale, row0, row1, color);
}

void gl_fill_wide_columns(i32 key, i32 y, i32 h, u16 color, u32 sides) {
    if (!gl_pipeline_ready() || gl_wide.extra < 1) return;
    flush_all();
    const GLuint fb = gl_get_wide_surface(key);
    const i32 e = gl_scale.effective_scale, we = gl_wide.width * e, xe = gl_wide.extra * e;
    i32 row0 = 0, row1 = 0;
    // Refused when the two side parts would meet or overlap, leaving no centre.
    if (!fb || !surface_rows(y, h, &row0, &row1) || 2 * xe >= we) return;
    // Bit 0 is the left side, bit 1 the right. With W 428, X 54 and E 2 they are columns 0..108
    // and 748..856.
    if (sides & 1) clear_rows(fb, 0, xe, row0, row1, color);
    if (sides & 2) clear_rows(fb, we - xe, we, row0, row1, color);
}

bool gl_is_native_wide_ready() {
    // Recording: the render thread holds the context and the live target.
    if (gl_should_enqueue())
        return gl_recording_mirrors().wide_target_active != 0;
    return gl_pipeline_ready() && gl_wide.target != 0 && !gl_hd_texture_mode() && !gl_coherence.dual_raster &&
           !gl_coherence.display_24bit;
}
