// Rectangles: flat, textured with texels 1:1, and a texel box stretched
// over the rectangle. Coordinates are in view pixels.
#include <algorithm>

#include "gpu/sw/sw_pixel.h"

namespace {

// The part of rows [y, y + h) and columns [x, x + w) inside the view's clip.
struct Box {
    i32 x0, x1, y0, y1;   // half-open
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Box clip_box(const SwSurface& view, i32 x, i32 y, i32 w, i32 h) {
    Box b;
    b.x0 = sw_max(x, sw_max(view.clip_left, 0));
    b.x1 = (i32)std::min<s64>((s64)x + w, sw_min(view.clip_right + 1, view.width));
    b.y0 = sw_max(y, sw_max(view.clip_top, 0));
    b.y1 = (i32)std::min<s64>((s64)y + h, sw_min(view.clip_bottom + 1, view.height));
    return b;
}

}  // namespace

void sw_raster_flat_rect(const SwDrawState& d, const SwSurface& view, i32 x, i32 y, i32 w, i32 h,
                         u16 color) {
    const Box b = clip_box(view, x, y, w, h);
    if (b.empty()) return;
    const bool plain = !d.semi_on && !d.check_mask;
    const u16 fill = (u16)((color & 0x7FFF) | (d.set_mask ? SW_MASK_BIT : 0));
    for (i32 row_y = b.y0; row_y < b.y1; ++row_y) {
        u16* row = view.pixels + (std::size_t)row_y * view.width;
        if (plain) std::fill(row + b.x0, row + b.x1, fill);
        else
            for (i32 px = b.x0; px < b.x1; ++px) sw_plot(d, row + px, color, d.semi_on);
    }
}

namespace {

// Rows of a textured rectangle without the filter, in runs: the texel
// column u + j / scale steps along the run by counting view pixels.
template <u32 Depth>
void textured_rect_rows(const SwDrawState& d, const SwSurface& view, const Box& b, i32 x, i32 y,
                        u32 u, u32 v, const SwTexture& tex) {
    const i32 s = view.scale;
    const SwTexCtx c = sw_tex_ctx(d, tex);
    const bool modulate = !d.tex_raw;
    u16 texels[SW_RUN], colors[SW_RUN];
    for (i32 row_y = b.y0; row_y < b.y1; ++row_y) {
        const u32 tv = (v + (u32)((row_y - y) / s)) & 0xFF;
        u16* row = view.pixels + (std::size_t)row_y * view.width;
        const i32 j0 = b.x0 - x;
        u32 tu = u + (u32)(j0 / s);
        i32 left_in_texel = s - j0 % s;   // view pixels before tu moves on
        const i32 run = sw_run_length(d, view, tex, row_y, b.x0, b.x1);
        for (i32 x0 = b.x0; x0 < b.x1; x0 += run) {
            const i32 n = sw_min(run, b.x1 - x0);
            for (i32 i = 0; i < n; ++i) {
                texels[i] = sw_fetch_fast<Depth>(c, tu & 0xFF, tv);
                if (--left_in_texel == 0) ++tu, left_in_texel = s;
            }
            const u16* put = texels;
            if (modulate) {
                sw_modulate_run(texels, colors, n, d.tex_r, d.tex_g, d.tex_b);
                put = colors;
            }
            sw_put_texels(d, row + x0, texels, put, n);
        }
    }
}

}  // namespace

void sw_raster_textured_rect(const SwDrawState& d, const SwSurface& view, i32 x, i32 y, i32 w,
                             i32 h, u32 u, u32 v, const SwTexture& tex) {
    const Box b = clip_box(view, x, y, w, h);
    if (b.empty()) return;
    if (!d.filter) {
        switch (tex.depth) {
        case 0: textured_rect_rows<0>(d, view, b, x, y, u, v, tex); break;
        case 1: textured_rect_rows<1>(d, view, b, x, y, u, v, tex); break;
        default: textured_rect_rows<2>(d, view, b, x, y, u, v, tex); break;
        }
        return;
    }
    const i32 s = view.scale;
    const f32 offset = sw_filter_offset(s);
    for (i32 row_y = b.y0; row_y < b.y1; ++row_y) {
        const i32 i = row_y - y;
        u16* row = view.pixels + (std::size_t)row_y * view.width;
        for (i32 px = b.x0; px < b.x1; ++px) {
            const i32 j = px - x;
            const i32 texel = sw_sample_bilinear(d, tex, (f32)j / (f32)s + (f32)u + offset,
                                                 (f32)i / (f32)s + (f32)v + offset);
            if (texel >= 0) sw_plot_texel(d, row + px, (u16)texel, d.tex_raw, d.tex_r, d.tex_g, d.tex_b);
        }
    }
}

// Pixel (j, i) samples u0 + j (u1 - u0) / w and v0 + i (v1 - v0) / h: the far
// edges u1 and v1 are never reached, and a reversed box mirrors the texture.
void sw_raster_scaled_rect(const SwDrawState& d, const SwSurface& view, i32 x, i32 y, i32 w,
                           i32 h, i32 u0, i32 v0, i32 u1, i32 v1, const SwTexture& tex) {
    if (w <= 0 || h <= 0) return;
    const Box b = clip_box(view, x, y, w, h);
    if (b.empty()) return;
    const f32 offset = sw_filter_offset(view.scale);
    const i32 du = u1 - u0, dv = v1 - v0;
    for (i32 row_y = b.y0; row_y < b.y1; ++row_y) {
        const i32 i = row_y - y;
        u16* row = view.pixels + (std::size_t)row_y * view.width;
        const u32 tv = (u32)(v0 + (i32)((s64)i * dv / h)) & 0xFF;
        const f32 fv = (f32)i * (f32)dv / (f32)h + (f32)v0 + offset;
        for (i32 px = b.x0; px < b.x1; ++px) {
            const i32 j = px - x;
            i32 texel;
            if (d.filter) {
                texel = sw_sample_bilinear(d, tex, (f32)j * (f32)du / (f32)w + (f32)u0 + offset, fv);
            } else {
                const u16 t = sw_fetch(d, tex, (u32)(u0 + (i32)((s64)j * du / w)) & 0xFF, tv);
                texel = t ? t : -1;
            }
            if (texel >= 0) sw_plot_texel(d, row + px, (u16)texel, d.tex_raw, d.tex_r, d.tex_g, d.tex_b);
        }
    }
}
