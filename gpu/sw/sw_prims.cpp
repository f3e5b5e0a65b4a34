// The software backend's primitive operations: each primitive is drawn into
// VRAM at 1x, then into the shadow at the internal scale and into the wide
// target when they exist. Precise vertices place the shadow and wide
// triangles at sub-pixel accuracy (the 1x pass keeps the integer ones);
// 2D primitives are stretched across the wide surface unless they belong
// to the 3D world.
#include <cmath>

#include "gpu/sw/sw_backend.h"
#include "gpu/sw/sw_state.h"
#include "gpu/widescreen/widescreen.h"

namespace {

// round(k * p / 65536) with halves away from zero: a 16.16 coordinate at scale k.
i32 scale_precise(i32 p, i32 k) {
    const s64 n = (s64)p * k;
    return n >= 0 ? (i32)((n + 0x8000) >> 16) : -(i32)((-n + 0x8000) >> 16);
}

// How the wide pass places 1x x coordinates: stretched about the view
// centre when the primitive is 2D, then moved into the surface.
struct WideMap {
    bool stretch;
    f32 centre, ratio;
    i32 shift, k;

    i32 x(i32 v) const {
        if (stretch) v = (i32)std::round(((f32)v - centre) * ratio + centre);
        return (v + shift) * k;
    }
};

WideMap wide_map(bool precise) {
    const SwState& s = g_sw;
    const i32 view = s.wide_width - 2 * s.wide_extra;
    WideMap m;
    m.stretch = view > 0 && !precise && ws_classify_primitive() != 0;
    m.centre = (f32)s.wide_target_key + (f32)view / 2.0f;
    m.ratio = view > 0 ? (f32)s.wide_width / (f32)view : 1.0f;
    m.shift = s.wide_extra + s.wide_x_offset - s.wide_target_key;
    m.k = s.scale;
    return m;
}

void triangle_passes(const SwTriangle& t) {
    SwState& s = g_sw;
    sw_raster_triangle(s.draw, sw_view_vram(), t);
    SwSurface view;
    const bool precise = s.precise_valid != 0;
    if (sw_view_shadow(&view)) {
        SwTriangle st = t;
        for (i32 i = 0; i < 3; ++i) {
            st.v[i].x = precise ? scale_precise(s.px[i], view.scale) : t.v[i].x * view.scale;
            st.v[i].y = precise ? scale_precise(s.py[i], view.scale) : t.v[i].y * view.scale;
        }
        sw_raster_triangle(s.draw, view, st);
    }
    if (sw_view_wide(&view)) {
        const WideMap m = wide_map(precise);
        SwTriangle wt = t;
        for (i32 i = 0; i < 3; ++i) {
            wt.v[i].x = precise ? scale_precise(s.px[i], m.k) + m.shift * m.k : m.x(t.v[i].x);
            wt.v[i].y = precise ? scale_precise(s.py[i], m.k) : t.v[i].y * m.k;
        }
        sw_raster_triangle(s.draw, view, wt);
    }
    s.precise_valid = s.persp_valid = 0;
}

SwVertex vertex(i32 x, i32 y, u32 u, u32 v, i32 r, i32 g, i32 b, f32 w) {
    return {x, y, (f32)u, (f32)v, w, r, g, b};
}

SwVertex vertex15(i32 x, i32 y, u16 c) {
    return vertex(x, y, 0, 0, c & 31, (c >> 5) & 31, (c >> 10) & 31, 1.0f);
}

// Textured triangles: filter bounds from the 1x positions, then the passes.
void textured_passes(SwTriangle* t, const u32* us, const u32* vs) {
    SwState& s = g_sw;
    t->perspective = s.persp_valid != 0;
    for (i32 i = 0; i < 3; ++i) t->v[i].w = s.w[i];
    if (s.draw.filter) {
        const i32 xs[3] = {t->v[0].x, t->v[1].x, t->v[2].x};
        const i32 ys[3] = {t->v[0].y, t->v[1].y, t->v[2].y};
        sw_set_uv_bounds_triangle(&s.draw, xs, ys, us, vs, t->perspective);
    }
    triangle_passes(*t);
}

}  // namespace

void sw_draw_flat_triangle(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2, u16 color) {
    SwTriangle t{};
    t.kind = SW_TRI_FLAT;
    t.color = color;
    t.v[0] = vertex15(x0, y0, color), t.v[1] = vertex15(x1, y1, color);
    t.v[2] = vertex15(x2, y2, color);
    triangle_passes(t);
}

void sw_draw_shaded_triangle(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1, i32 x2, i32 y2,
                             u16 c2) {
    SwTriangle t{};
    t.kind = SW_TRI_SHADED;
    t.v[0] = vertex15(x0, y0, c0), t.v[1] = vertex15(x1, y1, c1), t.v[2] = vertex15(x2, y2, c2);
    triangle_passes(t);
}

void sw_draw_textured_triangle(i32 x0, i32 y0, u32 u0, u32 v0, i32 x1, i32 y1, u32 u1, u32 v1,
                               i32 x2, i32 y2, u32 u2, u32 v2, u32 clut_x, u32 clut_y,
                               u32 texpage) {
    SwTriangle t{};
    t.kind = SW_TRI_TEXTURED;
    t.tex = sw_texture(clut_x, clut_y, texpage);
    t.raw = g_sw.draw.tex_raw != 0;
    t.v[0] = vertex(x0, y0, u0, v0, 0, 0, 0, 1.0f), t.v[1] = vertex(x1, y1, u1, v1, 0, 0, 0, 1.0f);
    t.v[2] = vertex(x2, y2, u2, v2, 0, 0, 0, 1.0f);
    const u32 us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    textured_passes(&t, us, vs);
}

// Vertex colours arrive as 24-bit; the top 5 bits of each channel are used.
void sw_draw_textured_shaded_triangle(i32 x0, i32 y0, u32 u0, u32 v0, u32 c0, i32 x1, i32 y1,
                                      u32 u1, u32 v1, u32 c1, i32 x2, i32 y2, u32 u2, u32 v2,
                                      u32 c2, u32 clut_x, u32 clut_y, u32 texpage, bool raw) {
    auto ch = [](u32 c, u32 shift) { return (i32)((c >> (shift + 3)) & 31); };
    SwTriangle t{};
    t.kind = SW_TRI_TEXTURED_SHADED;
    t.tex = sw_texture(clut_x, clut_y, texpage);
    t.raw = raw;
    t.v[0] = vertex(x0, y0, u0, v0, ch(c0, 0), ch(c0, 8), ch(c0, 16), 1.0f);
    t.v[1] = vertex(x1, y1, u1, v1, ch(c1, 0), ch(c1, 8), ch(c1, 16), 1.0f);
    t.v[2] = vertex(x2, y2, u2, v2, ch(c2, 0), ch(c2, 8), ch(c2, 16), 1.0f);
    const u32 us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    textured_passes(&t, us, vs);
}

void sw_draw_flat_rect(i32 x, i32 y, i32 w, i32 h, u16 color) {
    const SwState& s = g_sw;
    sw_raster_flat_rect(s.draw, sw_view_vram(), x, y, w, h, color);
    SwSurface view;
    if (sw_view_shadow(&view)) {
        const i32 k = view.scale;
        sw_raster_flat_rect(s.draw, view, x * k, y * k, w * k, h * k, color);
    }
    if (sw_view_wide(&view)) {
        const i32 k = view.scale, shown = s.wide_width - 2 * s.wide_extra;
        const WideMap m = wide_map(false);
        if (shown > 0 && x <= s.wide_target_key && x + w - s.wide_target_key >= shown) {
            sw_raster_flat_rect(s.draw, view, 0, y * k, s.wide_width * k, h * k, color);
        } else {
            const i32 x0 = m.x(x), x1 = m.x(x + w);
            sw_raster_flat_rect(s.draw, view, x0, y * k, x1 - x0, h * k, color);
        }
    }
}

// A rectangle's texel box: (u, v) to (u + w, v + h) for 1:1 texels, or the
// given box for a scaled one.
static void rect_passes(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1, i32 v1,
                        const SwTexture& tex, bool one_to_one) {
    SwState& s = g_sw;
    if (s.draw.filter) sw_set_uv_bounds_rect(&s.draw, u0, v0, u1, v1);
    auto draw = [&](const SwSurface& view, i32 vx, i32 vy, i32 vw, i32 vh, bool plain) {
        if (plain) sw_raster_textured_rect(s.draw, view, vx, vy, vw, vh, (u32)u0, (u32)v0, tex);
        else sw_raster_scaled_rect(s.draw, view, vx, vy, vw, vh, u0, v0, u1, v1, tex);
    };
    draw(sw_view_vram(), x, y, w, h, one_to_one);
    SwSurface view;
    if (sw_view_shadow(&view)) {
        const i32 k = view.scale;
        draw(view, x * k, y * k, w * k, h * k, one_to_one);
    }
    if (sw_view_wide(&view)) {
        const WideMap m = wide_map(false);
        const i32 x0 = m.x(x), x1 = m.x(x + w);
        // A stretched 1:1 rectangle becomes a scaled one over its new width.
        draw(view, x0, y * m.k, x1 - x0, h * m.k, one_to_one && !m.stretch);
    }
}

void sw_draw_textured_rect(i32 x, i32 y, i32 w, i32 h, u32 u, u32 v, u32 clut_x, u32 clut_y,
                           u32 texpage) {
    rect_passes(x, y, w, h, (i32)u, (i32)v, (i32)u + w, (i32)v + h,
                sw_texture(clut_x, clut_y, texpage), true);
}

void sw_draw_scaled_textured_rect(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1, i32 v1,
                                  u32 clut_x, u32 clut_y, u32 texpage) {
    if (w <= 0 || h <= 0) return;
    rect_passes(x, y, w, h, u0, v0, u1, v1, sw_texture(clut_x, clut_y, texpage), false);
}

static void line_passes(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1, bool shaded) {
    const SwState& s = g_sw;
    sw_raster_line(s.draw, sw_view_vram(), x0, y0, c0, x1, y1, c1, shaded, 0);
    SwSurface view;
    if (sw_view_shadow(&view)) sw_raster_line(s.draw, view, x0, y0, c0, x1, y1, c1, shaded, 0);
    if (sw_view_wide(&view))
        sw_raster_line(s.draw, view, x0, y0, c0, x1, y1, c1, shaded,
                       s.wide_extra + s.wide_x_offset - s.wide_target_key);
}

void sw_draw_flat_line(i32 x0, i32 y0, i32 x1, i32 y1, u16 color) {
    line_passes(x0, y0, color, x1, y1, color, false);
}

void sw_draw_shaded_line(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1) {
    line_passes(x0, y0, c0, x1, y1, c1, true);
}
