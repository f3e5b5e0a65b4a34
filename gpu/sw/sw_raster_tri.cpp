// Triangles: edge walking in 32.32 fixed point and the four span kinds
// (flat, Gouraud, textured, textured and Gouraud).
//
// Fill rule: a pixel (x, y) is drawn when the point (x, y) lies inside the
// triangle with the top edge and the left edges included and the bottom
// edge and the right edges excluded. Each edge's x starts just below the
// next integer and steps by dx/dy rounded away from zero, so that the
// integer part at a row is ceil() of the exact edge x: spans run from
// ceil(left) up to, not including, ceil(right), and rows from the top y up
// to, not including, the bottom y. Two triangles sharing an edge therefore
// never both draw a pixel on it and leave no gap.
#include <algorithm>

#include "gpu/sw/sw_pixel.h"

namespace {

constexpr s64 FIX_ONE = 1ll << 32;
constexpr s64 FIX_START = 0xFFFFF800ll;   // just below one: integers stay put

struct Edge {
    s64 x, step;   // 32.32 at row y0; per row
    i32 y0, height;
    const SwVertex* a;
    const SwVertex* b;

    i32 at(i32 y) const { return (i32)((x + (s64)(y - y0) * step) >> 32); }
    // How far row y lies along the edge (a zero height counts as one row).
    f32 frac(i32 y) const { return (f32)(y - y0) / (f32)(height ? height : 1); }
};

Edge make_edge(const SwVertex& a, const SwVertex& b) {
    Edge e;
    e.a = &a, e.b = &b;
    e.y0 = a.y;
    e.height = b.y - a.y;
    e.x = (s64)a.x * FIX_ONE + FIX_START;
    const s64 dx = b.x - a.x, dy = e.height;
    const s64 away = dx > 0 ? dy - 1 : dx < 0 ? -(dy - 1) : 0;
    e.step = dy > 0 ? (dx * FIX_ONE + away) / dy : 0;
    return e;
}

// Calls span(y, left, right, from, to, left edge, right edge) for each row
// with pixels inside the view's clip: [left, right) is the whole span,
// [from, to) its clipped part.
template <typename Span>
void walk(const SwTriangle& t, const SwSurface& view, Span&& span) {
    const SwVertex* v[3] = {&t.v[0], &t.v[1], &t.v[2]};
    std::sort(v, v + 3, [](const SwVertex* p, const SwVertex* q) { return p->y < q->y; });
    const SwVertex &top = *v[0], &mid = *v[1], &bottom = *v[2];
    if (top.y == bottom.y) return;
    const Edge lng = make_edge(top, bottom), upper = make_edge(top, mid),
               lower = make_edge(mid, bottom);
    const i32 y_begin = sw_max(top.y, sw_max(view.clip_top, 0));
    const i32 y_end = sw_min(bottom.y, sw_min(view.clip_bottom + 1, view.height));
    const i32 clip_l = sw_max(view.clip_left, 0), clip_r = sw_min(view.clip_right + 1, view.width);
    for (i32 y = y_begin; y < y_end; ++y) {
        const Edge& other = y < mid.y ? upper : lower;
        i32 xa = lng.at(y), xb = other.at(y);
        const Edge *el = &lng, *er = &other;
        if (xb < xa) std::swap(xa, xb), std::swap(el, er);
        const i32 from = sw_max(xa, clip_l), to = sw_min(xb, clip_r);
        if (from < to) span(y, xa, xb, from, to, *el, *er);
    }
}

void flat(const SwDrawState& d, const SwSurface& view, const SwTriangle& t) {
    const bool plain = !d.semi_on && !d.check_mask;
    const u16 fill = (u16)((t.color & 0x7FFF) | (d.set_mask ? SW_MASK_BIT : 0));
    walk(t, view, [&](i32 y, i32, i32, i32 from, i32 to, const Edge&, const Edge&) {
        u16* row = view.pixels + (std::size_t)y * view.width;
        if (plain) {
            std::fill(row + from, row + to, fill);
            return;
        }
        for (i32 x = from; x < to; ++x) sw_plot(d, row + x, t.color, d.semi_on);
    });
}

// Gouraud: 5-bit channels truncated at the edges and again across the span.
struct EdgeColor {
    i32 c[3];
};

EdgeColor edge_color(const Edge& e, i32 y) {
    const f32 f = e.frac(y);
    return {{e.a->r + (i32)((f32)(e.b->r - e.a->r) * f), e.a->g + (i32)((f32)(e.b->g - e.a->g) * f),
             e.a->b + (i32)((f32)(e.b->b - e.a->b) * f)}};
}

i32 clamp31(i32 c) { return c < 0 ? 0 : c > 31 ? 31 : c; }

void shaded(const SwDrawState& d, const SwSurface& view, const SwTriangle& t) {
    walk(t, view, [&](i32 y, i32 left, i32 right, i32 from, i32 to, const Edge& el,
                      const Edge& er) {
        const EdgeColor cl = edge_color(el, y), cr = edge_color(er, y);
        const f32 width = (f32)(right - left);
        const f32 dr = (f32)(cr.c[0] - cl.c[0]), dg = (f32)(cr.c[1] - cl.c[1]),
                  db = (f32)(cr.c[2] - cl.c[2]);
        u16* row = view.pixels + (std::size_t)y * view.width;
        for (i32 x = from; x < to; ++x) {
            const f32 f = (f32)(x - left) / width;
            const i32 r = clamp31(cl.c[0] + (i32)(f * dr)), g = clamp31(cl.c[1] + (i32)(f * dg)),
                      b = clamp31(cl.c[2] + (i32)(f * db));
            sw_plot(d, row + x, (u16)(r | g << 5 | b << 10), d.semi_on);
        }
    });
}

// Textured kinds: u, v (or u*w, v*w, w) and, when shaded, the colour are
// interpolated in float along the edges and across the span.
struct Attr {
    f32 u, v, w, r, g, b;
};

Attr lerp(const Attr& a, const Attr& b, f32 f) {
    return {a.u + (b.u - a.u) * f, a.v + (b.v - a.v) * f, a.w + (b.w - a.w) * f,
            a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

Attr attr_of(const SwVertex& v, bool perspective) {
    const f32 w = perspective ? v.w : 1.0f;
    return {v.u * w, v.v * w, w, (f32)v.r, (f32)v.g, (f32)v.b};
}

// One span of a textured triangle without the filter. The page depth and
// the shading, perspective and modulation choices are fixed per triangle.
// Each pixel's position along the span is (x - left) / width in float, as
// in a per-pixel loop: the runs only regroup the same operations.
template <u32 Depth, bool Shade, bool Persp, bool Modulate>
void textured_span(const SwDrawState& d, const SwTexCtx& c, u16* row, i32 left, i32 right,
                   i32 from, i32 to, const Attr& al, const Attr& ar, i32 run) {
    const f32 width = (f32)(right - left > 0 ? right - left : 1);
    const f32 du = ar.u - al.u, dv = ar.v - al.v, dw = ar.w - al.w;
    const f32 dr = ar.r - al.r, dg = ar.g - al.g, db = ar.b - al.b;
    i32 tu[SW_RUN], tv[SW_RUN], cr[SW_RUN], cg[SW_RUN], cb[SW_RUN];
    u16 texels[SW_RUN], colors[SW_RUN];
    for (i32 x0 = from; x0 < to; x0 += run) {
        const i32 n = sw_min(run, to - x0), first = x0 - left;
        for (i32 i = 0; i < n; ++i) {
            const f32 f = (f32)(first + i) / width;
            f32 u = al.u + f * du, v = al.v + f * dv;
            if constexpr (Persp) {
                // Dividing by 1 leaves u and v as they are, like skipping it.
                const f32 w = al.w + f * dw, q = w > 1e-12f ? w : 1.0f;
                u /= q, v /= q;
            }
            tu[i] = (i32)u, tv[i] = (i32)v;
            if constexpr (Shade && Modulate) {
                cr[i] = clamp31((i32)(al.r + f * dr));
                cg[i] = clamp31((i32)(al.g + f * dg));
                cb[i] = clamp31((i32)(al.b + f * db));
            }
        }
        for (i32 i = 0; i < n; ++i) texels[i] = sw_fetch_fast<Depth>(c, (u32)tu[i] & 0xFF, (u32)tv[i] & 0xFF);
        const u16* put = texels;
        if constexpr (Modulate) {
            if constexpr (Shade)
                for (i32 i = 0; i < n; ++i) colors[i] = sw_modulate(texels[i], cr[i], cg[i], cb[i]);
            else
                sw_modulate_run(texels, colors, n, d.tex_r, d.tex_g, d.tex_b);
            put = colors;
        }
        sw_put_texels(d, row + x0, texels, put, n);
    }
}

using TexturedSpan = void (*)(const SwDrawState&, const SwTexCtx&, u16*, i32, i32, i32, i32,
                              const Attr&, const Attr&, i32);

template <u32 Depth>
TexturedSpan pick_span(bool shade, bool persp, bool modulate) {
    static const TexturedSpan table[8] = {
        textured_span<Depth, false, false, false>, textured_span<Depth, false, false, true>,
        textured_span<Depth, false, true, false>,  textured_span<Depth, false, true, true>,
        textured_span<Depth, true, false, false>,  textured_span<Depth, true, false, true>,
        textured_span<Depth, true, true, false>,   textured_span<Depth, true, true, true>,
    };
    return table[(shade ? 4 : 0) | (persp ? 2 : 0) | (modulate ? 1 : 0)];
}

void textured(const SwDrawState& d, const SwSurface& view, const SwTriangle& t) {
    const i32 area2 = (t.v[1].x - t.v[0].x) * (t.v[2].y - t.v[0].y) -
                      (t.v[2].x - t.v[0].x) * (t.v[1].y - t.v[0].y);
    if (area2 == 0) return;
    const Attr at[3] = {attr_of(t.v[0], t.perspective), attr_of(t.v[1], t.perspective),
                        attr_of(t.v[2], t.perspective)};
    const bool shade = t.kind == SW_TRI_TEXTURED_SHADED;
    auto edge_attr = [&](const Edge& e, i32 y) { return lerp(at[e.a - t.v], at[e.b - t.v], e.frac(y)); };
    if (!d.filter) {
        // Modulation by the neutral colour leaves texels as they are.
        const bool neutral = !shade && d.tex_r == 16 && d.tex_g == 16 && d.tex_b == 16;
        const bool modulate = !t.raw && !neutral;
        const TexturedSpan span = t.tex.depth == 0   ? pick_span<0>(shade, t.perspective, modulate)
                                  : t.tex.depth == 1 ? pick_span<1>(shade, t.perspective, modulate)
                                                     : pick_span<2>(shade, t.perspective, modulate);
        const SwTexCtx c = sw_tex_ctx(d, t.tex);
        walk(t, view, [&](i32 y, i32 left, i32 right, i32 from, i32 to, const Edge& el,
                          const Edge& er) {
            span(d, c, view.pixels + (std::size_t)y * view.width, left, right, from, to,
                 edge_attr(el, y), edge_attr(er, y), sw_run_length(d, view, t.tex, y, from, to));
        });
        return;
    }
    const f32 offset = sw_filter_offset(view.scale);
    walk(t, view, [&](i32 y, i32 left, i32 right, i32 from, i32 to, const Edge& el,
                      const Edge& er) {
        const Attr al = edge_attr(el, y), ar = edge_attr(er, y);
        const f32 width = (f32)(right - left > 0 ? right - left : 1);
        u16* row = view.pixels + (std::size_t)y * view.width;
        i32 r = d.tex_r, g = d.tex_g, b = d.tex_b;
        for (i32 x = from; x < to; ++x) {
            const f32 f = (f32)(x - left) / width;
            f32 u = al.u + f * (ar.u - al.u), v = al.v + f * (ar.v - al.v);
            if (t.perspective) {
                const f32 w = al.w + f * (ar.w - al.w);
                if (w > 1e-12f) u /= w, v /= w;
            }
            const i32 texel = sw_sample_bilinear(d, t.tex, u + offset, v + offset);
            if (texel < 0) continue;
            if (shade) {
                r = clamp31((i32)(al.r + f * (ar.r - al.r)));
                g = clamp31((i32)(al.g + f * (ar.g - al.g)));
                b = clamp31((i32)(al.b + f * (ar.b - al.b)));
            }
            sw_plot_texel(d, row + x, (u16)texel, t.raw, r, g, b);
        }
    });
}

}  // namespace

void sw_raster_triangle(const SwDrawState& d, const SwSurface& view, const SwTriangle& t) {
    switch (t.kind) {
    case SW_TRI_FLAT: flat(d, view, t); break;
    case SW_TRI_SHADED: shaded(d, view, t); break;
    default: textured(d, view, t); break;
    }
}
