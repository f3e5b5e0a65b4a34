#include "render_gl/draw/gl_textured_batcher.h"

#include <algorithm>

#include "gpu/renderer/modrt_port.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_color_batcher.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/gl_options.h"
#include "render_gl/hd/gl_hd_cache.h"
#include "render_gl/hd/gl_hd_textures.h"
#include "render_gl/hd/gl_texture_banks.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/wide/gl_wide.h"

namespace {
// Limits across two 256-texel blocks cover the whole page; else modulo 256.
void wrap_limits(i32* lo, i32* hi) {
    if ((*lo >> 8) != (*hi >> 8)) {
        *lo = 0, *hi = 255;
        return;
    }
    *lo &= 255, *hi &= 255;
}

// Whether ring ranges [a, a + na) and [b, b + nb) of a ring of `size` meet.
bool ranges_meet(i32 a, i32 na, i32 b, i32 nb, i32 size) {
    return ((b - a) & (size - 1)) < na || ((a - b) & (size - 1)) < nb;
}

// The texture page or its CLUT row holds pixels the GPU drew since the raw
// texture was last refreshed: what is batched is drawn and the raw texture
// refreshed there before this primitive samples it. A bank supplies the
// page itself, so with one only a live palette's row counts.
void check_feedback(i32 page_x, i32 page_y, i32 depth, u32 clut_x, u32 clut_y, bool page, bool clut) {
    const VramRect& r = gl_coherence.raw_stale_rect;
    if (!r.valid) return;
    const i32 rw = r.x1 - r.x0 + 1, rh = r.y1 - r.y0 + 1;
    const i32 page_w = depth == 0 ? 64 : depth == 1 ? 128 : 256;
    bool hit = page && ranges_meet(page_x, page_w, r.x0, rw, 1024) && ranges_meet(page_y, 256, r.y0, rh, 512);
    if (clut && depth < 2) {
        const i32 cy = (i32)(clut_y & 511);
        hit = hit || (cy >= r.y0 && cy <= r.y1 &&
                      ranges_meet((i32)(clut_x & 1023), depth == 0 ? 16 : 256, r.x0, rw, 1024));
    }
    if (!hit) return;
    gl_flush_batches();
    gl_flush_cpu_dirty_rect();
}

// The semi state of a primitive of mode m: opaque, the mode itself when
// the check flag is on or for subtraction, else the mixed mode; each
// semi-transparent primitive is drawn on its own unless the mod runtime's
// bank rule lets primitives of its bank share a batch.
s64 semi_state(i32 m, bool bank) {
    if (m < 0) return (s64)(u32)-1;
    const s64 b = gl_draw.check_mask || m == 2 ? m : GL_SEMI_MIXED;
    return modrt_texture_bank_applies(bank, gl_draw.check_mask != 0, m) ? b : b | GL_SEMI_SEPARATE;
}
}  // namespace

void gl_uv_rect_axis(i32* s, i32* e, i32* lo, i32* hi) {
    if (*e > *s) {
        *lo = *s, *hi = *e - 1;
    } else if (*e < *s) {
        *lo = *e + 1, *hi = *s;
        ++*s, ++*e;
    } else {
        *lo = *hi = *s;
    }
    wrap_limits(lo, hi);
}

void gl_uv_triangle_axis(const i32* xs, const i32* ys, i32* c, bool affine, i32* lo, i32* hi) {
    *lo = std::min({c[0], c[1], c[2]});
    *hi = std::max({c[0], c[1], c[2]});
    wrap_limits(lo, hi);
    const s64 d = (s64)(xs[1] - xs[0]) * (ys[2] - ys[0]) - (s64)(xs[2] - xs[0]) * (ys[1] - ys[0]);
    if (!affine || d == 0) return;
    const s64 sign = d > 0 ? 1 : -1;
    const s64 along_x = sign * ((s64)c[0] * (ys[1] - ys[2]) + (s64)c[1] * (ys[2] - ys[0]) + (s64)c[2] * (ys[0] - ys[1]));
    const s64 along_y = sign * ((s64)c[0] * (xs[2] - xs[1]) + (s64)c[1] * (xs[0] - xs[2]) + (s64)c[2] * (xs[1] - xs[0]));
    if ((along_x != 0) == (along_y != 0)) return;
    const s64 slope = along_x != 0 ? along_x : along_y;
    if (slope > 0) {
        if (*lo < *hi) --*hi;
        return;
    }
    if (*lo < *hi) ++*lo;
    for (i32 i = 0; i < 3; ++i) ++c[i];
}

void gl_batch_textured_polygon(const i32* xs, const i32* ys, const i32* us, const i32* vs, const float* colors,
                               u32 page, u32 clut_x, u32 clut_y, bool raw, i32 semi_mode, const i32* box) {
    const GlDrawState& d = gl_draw;
    const u32 bank = gl_bank_texture();
    const bool bank_live = bank && gl_bank_live_clut();
    // A box says a sprite, unless it bounds a clipped projected triangle.
    const bool two_d = (box != nullptr && !d.projected) || (!d.precise_valid && !d.perspective_valid);
    i32 filter = d.texture_filter == 2 && two_d ? 0 : d.texture_filter;
    if (!two_d && gl_texture_lod()) filter |= 16;
    if (bank) filter = 0;

    i32 u[3] = {us[0], us[1], us[2]}, v[3] = {vs[0], vs[1], vs[2]};
    i32 limits[4];
    if (box) {
        limits[0] = box[0], limits[1] = box[1], limits[2] = box[2], limits[3] = box[3];
    } else {
        const bool affine = !d.perspective_valid;
        gl_uv_triangle_axis(xs, ys, u, affine, &limits[0], &limits[2]);
        gl_uv_triangle_axis(xs, ys, v, affine, &limits[1], &limits[3]);
    }

    const i32 page_x = (i32)(page & 15) * 64, page_y = page & 16 ? 256 : 0;
    const i32 depth = std::min((i32)((page >> 7) & 3), 2);
    gl_upload_cpu_writes();
    check_feedback(page_x, page_y, depth, clut_x, clut_y, !bank, !bank || bank_live);

    // The lookup sees VRAM as it was before this primitive: the software
    // rasteriser draws it into the CPU copy only after the batcher.
    GlHdDraw hd{};
    if (!bank && gl_hd_texture_mode()) gl_hd_replacement(page, clut_x, clut_y, limits, semi_mode >= 0, &hd);

    const bool precise = d.precise_valid != 0;
    gl_note_primitive_drawn(std::min({xs[0], xs[1], xs[2]}), std::min({ys[0], ys[1], ys[2]}),
                            std::max({xs[0], xs[1], xs[2]}) + precise, std::max({ys[0], ys[1], ys[2]}) + precise);
    gl_flush_color_batch();

    GlTexturedKey key{};
    key.semi = semi_state(semi_mode, bank != 0);
    key.bank_texture = bank;
    key.bank_live = bank_live ? 1 : 0;
    key.hd_texture = hd.texture;
    key.set_mask = d.set_mask;
    key.filter = filter;
    key.wide_class = gl_wide_class(false);
    key.window[0] = d.window_mask_x, key.window[1] = d.window_mask_y;
    key.window[2] = d.window_offset_x, key.window[3] = d.window_offset_y;

    const float window = (float)(d.window_mask_x | d.window_mask_y << 5 | d.window_offset_x << 10 |
                                 d.window_offset_y << 15);
    const bool dither = d.shaded && d.dither && gl_dithering_mode() != 0;
    // Affine triangles at integer positions walk as the software does.
    bool walk = box == nullptr && !precise && !d.perspective_valid;
    for (i32 i = 0; i < 3; ++i) walk = walk && xs[i] >= -2048 && xs[i] < 2048 && ys[i] >= -2048 && ys[i] < 2048;
    float tri_xy[3] = {-1.0f, -1.0f, -1.0f}, tri_uv[3] = {}, tri_c[3] = {};
    if (walk)
        for (i32 i = 0; i < 3; ++i) {
            tri_xy[i] = (float)((xs[i] + 2048) * 4096 + ys[i] + 2048);
            tri_uv[i] = (float)((us[i] & 511) * 512 + (vs[i] & 511));
            i32 c = 0;
            for (i32 k = 0; k < 3; ++k) c |= ((i32)(colors[3 * i + k] * 255.0f + 0.5f) >> 3) << (5 * k);
            tri_c[i] = (float)c;
        }
    const float semi = semi_mode < 0 ? 0.0f : (float)(semi_mode + 1 + (dither ? 8 : 0));
    TexturedVertex out[3];
    for (i32 i = 0; i < 3; ++i) {
        TexturedVertex& t = out[i];
        t = TexturedVertex{};
        t.x = precise ? d.precise[2 * i] : (float)xs[i];
        t.y = precise ? d.precise[2 * i + 1] : (float)ys[i];
        t.u = d.projected ? d.projected_uv[2 * i] : (float)u[i];
        t.v = d.projected ? d.projected_uv[2 * i + 1] : (float)v[i];
        t.r = colors[3 * i], t.g = colors[3 * i + 1], t.b = colors[3 * i + 2], t.a = 1.0f;
        t.page_x = (float)page_x, t.page_y = (float)page_y;
        t.clut_x = (float)clut_x, t.clut_y = (float)clut_y;
        t.depth = (float)depth;
        t.raw = raw ? 1.0f : 0.0f;
        for (i32 k = 0; k < 4; ++k) t.limits[k] = (float)limits[k];
        t.semi = semi;
        t.q = d.perspective_valid ? d.perspective_w[i] : 0.0f;
        t.window = window;
        t.filter = (float)filter;
        for (i32 k = 0; k < 4; ++k) t.hd_source[k] = (float)hd.source[k];
        t.hd_mode = hd.texture ? (float)hd.mode : 0.0f;
        for (i32 k = 0; k < 3; ++k) t.tri_xy[k] = tri_xy[k], t.tri_uv[k] = tri_uv[k], t.tri_c[k] = tri_c[k];
    }
    gl_textured_batch_append(key, out);
}

void gl_batch_textured_rect(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1, i32 v1, u32 clut_x, u32 clut_y,
                            u32 page, i32 semi_mode) {
    if (w < 1 || h < 1) return;
    i32 box[4];
    gl_uv_rect_axis(&u0, &u1, &box[0], &box[2]);
    gl_uv_rect_axis(&v0, &v1, &box[1], &box[3]);
    const GlDrawState& d = gl_draw;
    const float c[9] = {(float)d.color_r / 255.0f, (float)d.color_g / 255.0f, (float)d.color_b / 255.0f,
                        (float)d.color_r / 255.0f, (float)d.color_g / 255.0f, (float)d.color_b / 255.0f,
                        (float)d.color_r / 255.0f, (float)d.color_g / 255.0f, (float)d.color_b / 255.0f};
    const i32 xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h};
    const i32 ua[3] = {u0, u1, u0}, va[3] = {v0, v0, v1};
    gl_batch_textured_polygon(xa, ya, ua, va, c, page, clut_x, clut_y, d.color_raw != 0, semi_mode, box);
    const i32 xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h};
    const i32 ub[3] = {u1, u0, u1}, vb[3] = {v0, v1, v1};
    gl_batch_textured_polygon(xb, yb, ub, vb, c, page, clut_x, clut_y, d.color_raw != 0, semi_mode, box);
}
