/*
 * Setters store drawing state in gl_draw, which the textured batcher reads when a primitive
 * arrives, and several pass their arguments on to the software rasteriser too. The draw area, the
 * draw offset and a changed mask check flush the batches first, so that queued work is drawn under
 * the state it was queued with. Precise positions, perspective weights and depths belong to one
 * triangle: they are set before it, and gl_clear_primitive_data drops them after it.
 */
#include "gpu/sw/sw_backend.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/draw/gl_mask_stencil.h"
#include "render_gl/vram/gl_coherence.h"

GlDrawState gl_draw;

void gl_draw_state_reset() {
    gl_draw = GlDrawState{};
    gl_draw.color_r = gl_draw.color_g = gl_draw.color_b = 128;
    gl_draw.area_right = 1023;
    gl_draw.area_bottom = 511;
}

u32 gl_set_texture_filter(u32 mode) {
    // A mode above 3 is stored as 0, and the answer is the mode stored: 2 answers 2, 7 answers 0.
    gl_draw.texture_filter = mode <= 3 ? (i32)mode : 0;
    sw_set_texture_filter(mode != 0);
    return (u32)gl_draw.texture_filter;
}
u32 gl_get_texture_filter() { return (u32)gl_draw.texture_filter; }

void gl_set_semi_transparency(bool enabled, u32 mode) {
    gl_draw.semi_enabled = enabled;
    gl_draw.semi_mode = (i32)(mode & 3);
    sw_set_semi_transparency(enabled, mode);
}

// The check flag is not part of a batch's key: a change flushes. Turning
// the check on needs the stencil mirror of the mask bit over every pixel:
// the queued CPU writes go up first (their redraw sets the mirror), and
// what went stale is rebuilt from alpha.
void gl_set_mask_bits(bool set_mask, bool check_mask) {
    if (check_mask != (gl_draw.check_mask != 0)) gl_flush_batches();
    if (check_mask && !gl_draw.check_mask) {
        gl_upload_cpu_writes();
        present_rebuild_mask_stencil();
    }
    // Set-mask needs no flush for textured work: it is in the textured key, so a triangle with
    // another value starts a new batch.
    gl_draw.set_mask = set_mask;
    gl_draw.check_mask = check_mask;
    sw_set_mask_bits(set_mask, check_mask);
}

void gl_set_texture_window(u32 word) {
    // Four 5-bit fields, lowest first; 0x443 gives mask 3, 2 and offset 1, 0.
    gl_draw.window_mask_x = (i32)(word & 31);
    gl_draw.window_mask_y = (i32)((word >> 5) & 31);
    gl_draw.window_offset_x = (i32)((word >> 10) & 31);
    gl_draw.window_offset_y = (i32)((word >> 15) & 31);
    sw_set_texture_window(word);
}

void gl_set_texture_color(u8 r, u8 g, u8 b, bool raw) {
    gl_draw.color_r = r, gl_draw.color_g = g, gl_draw.color_b = b, gl_draw.color_raw = raw;
    sw_set_texture_color(r, g, b, raw);
}

void gl_set_precise_vertices(bool valid, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2) {
    gl_draw.precise_valid = valid;
    if (valid) {
        const i32 v[6] = {x0, y0, x1, y1, x2, y2};
        // 16.16 fixed point to pixels: 98304 becomes 1.5.
        for (int i = 0; i < 6; ++i) gl_draw.precise[i] = (float)v[i] / 65536.0f;
    }
    sw_set_precise_vertices(valid, x0, y0, x1, y1, x2, y2);
}

i32 gl_set_perspective_w(bool valid, float w0, float w1, float w2) {
    // One weight that is zero, negative or NaN makes the whole triangle affine, and the answer
    // tells the caller so.
    gl_draw.perspective_valid = valid && w0 > 0.0f && w1 > 0.0f && w2 > 0.0f;
    gl_draw.perspective_w[0] = w0, gl_draw.perspective_w[1] = w1, gl_draw.perspective_w[2] = w2;
    sw_set_perspective_w(valid, w0, w1, w2);
    return gl_draw.perspective_valid;
}

void gl_set_dither(bool on) { gl_draw.dither = on; }

void gl_set_draw_area(i32 left, i32 top, i32 right, i32 bottom) {
    // Neither the textured key nor its vertices record the area, so what is queued must be drawn
    // before it changes.
    gl_flush_batches();
    gl_draw.area_left = left, gl_draw.area_top = top, gl_draw.area_right = right, gl_draw.area_bottom = bottom;
    sw_set_draw_area(left, top, right, bottom);
}
void gl_get_draw_area(i32* left, i32* top, i32* right, i32* bottom) { sw_get_draw_area(left, top, right, bottom); }
void gl_set_draw_offset(i32 x, i32 y) {
    gl_flush_batches();
    gl_draw.offset_x = x, gl_draw.offset_y = y;
}

void gl_set_vertex_depths(bool valid, float z0, float z1, float z2) {
    gl_draw.depths_valid = valid && z0 > 0.0f && z1 > 0.0f && z2 > 0.0f;
    gl_draw.depths[0] = z0, gl_draw.depths[1] = z1, gl_draw.depths[2] = z2;
}

void gl_clear_primitive_data() {
    // Only the flags fall; the old values stay but are not used while their flag is 0.
    gl_draw.precise_valid = gl_draw.perspective_valid = gl_draw.depths_valid = gl_draw.projected = 0;
}
