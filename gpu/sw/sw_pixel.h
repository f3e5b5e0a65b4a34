// Inline per-pixel steps of the rasteriser: the pixel write with mask test,
// blending and mask set; texel fetch; modulation. Used by gpu/sw_raster_*.
#pragma once
#include "gpu/sw/sw_raster.h"

constexpr u16 SW_MASK_BIT = 0x8000;

inline i32 sw_min(i32 a, i32 b) { return a < b ? a : b; }
inline i32 sw_max(i32 a, i32 b) { return a > b ? a : b; }

// The four semi-transparency equations, per 5-bit channel, clamped.
inline u16 sw_blend_inline(u16 back, u16 front, i32 mode) {
    u32 out = 0;
    for (u32 shift = 0; shift < 15; shift += 5) {
        const i32 b = (back >> shift) & 31, f = (front >> shift) & 31;
        i32 c;
        switch (mode) {
        case 0: c = (b + f) >> 1; break;
        case 1: c = sw_min(31, b + f); break;
        case 2: c = sw_max(0, b - f); break;
        default: c = sw_min(31, b + (f >> 2)); break;
        }
        out |= (u32)c << shift;
    }
    return (u16)out;
}

// Writes `color` (bits 0-14) at p: skipped over a masked pixel when the mask
// test is on; blended with what is there when `blend`; bit 15 from set_mask.
inline void sw_plot(const SwDrawState& d, u16* p, u16 color, bool blend) {
    const u16 old = *p;
    if (d.check_mask && (old & SW_MASK_BIT)) return;
    if (blend) color = sw_blend_inline(old, color, d.semi_mode);
    *p = (u16)((color & 0x7FFF) | (d.set_mask ? SW_MASK_BIT : 0));
}

// Texel (u, v) of 0..255 through the texture window, page and CLUT.
inline u16 sw_fetch(const SwDrawState& d, const SwTexture& t, u32 u, u32 v) {
    u = (u & ~(d.tw_mask_x * 8u)) | ((d.tw_offset_x & d.tw_mask_x) * 8u);
    v = (v & ~(d.tw_mask_y * 8u)) | ((d.tw_offset_y & d.tw_mask_y) * 8u);
    const u16* row = d.vram + ((t.page_y + v) & 511) * 1024;
    u32 index;
    switch (t.depth) {
    case 0: index = (row[(t.page_x + u / 4) & 1023] >> ((u & 3) * 4)) & 0xF; break;
    case 1: index = (row[(t.page_x + u / 2) & 1023] >> ((u & 1) * 8)) & 0xFF; break;
    default: return row[(t.page_x + u) & 1023];
    }
    return d.vram[(t.clut_y & 511) * 1024 + ((t.clut_x + index) & 1023)];
}

// Texel times a 5-bit colour per channel (16 is neutral), clamped at 31.
inline u16 sw_modulate(u16 texel, i32 r, i32 g, i32 b) {
    const i32 tr = texel & 31, tg = (texel >> 5) & 31, tb = (texel >> 10) & 31;
    return (u16)(sw_min(31, (tr * r) >> 4) | sw_min(31, (tg * g) >> 4) << 5 |
                 sw_min(31, (tb * b) >> 4) << 10 | (texel & SW_MASK_BIT));
}

// One opaque textured pixel: modulated unless raw; blended only when the
// texel's bit 15 is set.
inline void sw_plot_texel(const SwDrawState& d, u16* p, u16 texel, bool raw, i32 r, i32 g, i32 b) {
    const u16 c = raw ? texel : sw_modulate(texel, r, g, b);
    sw_plot(d, p, c, d.semi_on && (texel & SW_MASK_BIT));
}

// Texture access for inner loops: the window folded into and/or masks, the
// page depth fixed at compile time.
struct SwTexCtx {
    const u16* vram;
    const u16* clut_row;
    u32 page_x, page_y, clut_x;
    u32 and_u, or_u, and_v, or_v;
};

inline SwTexCtx sw_tex_ctx(const SwDrawState& d, const SwTexture& t) {
    SwTexCtx c;
    c.vram = d.vram;
    c.clut_row = d.vram + (t.clut_y & 511) * 1024;
    c.page_x = t.page_x, c.page_y = t.page_y, c.clut_x = t.clut_x;
    c.and_u = ~(d.tw_mask_x * 8u) & 0xFF, c.or_u = (d.tw_offset_x & d.tw_mask_x) * 8u;
    c.and_v = ~(d.tw_mask_y * 8u) & 0xFF, c.or_v = (d.tw_offset_y & d.tw_mask_y) * 8u;
    return c;
}

template <u32 Depth>
inline u16 sw_fetch_fast(const SwTexCtx& c, u32 u, u32 v) {
    u = (u & c.and_u) | c.or_u;
    v = (v & c.and_v) | c.or_v;
    const u16* row = c.vram + ((c.page_y + v) & 511) * 1024;
    if constexpr (Depth == 0) {
        const u32 index = (row[(c.page_x + u / 4) & 1023] >> ((u & 3) * 4)) & 0xF;
        return c.clut_row[(c.clut_x + index) & 1023];
    } else if constexpr (Depth == 1) {
        const u32 index = (row[(c.page_x + u / 2) & 1023] >> ((u & 1) * 8)) & 0xFF;
        return c.clut_row[(c.clut_x + index) & 1023];
    } else {
        return row[(c.page_x + u) & 1023];
    }
}

// Spans go through fixed-size runs of texels: positions first, then the
// texels, then their colours and the writes, each pass a plain loop over
// arrays that the compiler turns into vector code where it can.
constexpr i32 SW_RUN = 64;

// Whether ring ranges [a, a + na) and [b, b + nb) of a ring of `size` meet.
inline bool sw_ring_ranges_meet(u32 a, u32 na, u32 b, u32 nb, u32 size) {
    return ((b - a) & (size - 1)) < na || ((a - b) & (size - 1)) < nb;
}

// The run length for pixels [x0, x1) of view row y: one pixel when the view
// is the VRAM the texels come from and those pixels lie in the texture
// page or the CLUT, so that each pixel is fetched after the ones before it
// are written, exactly as one pixel at a time; SW_RUN otherwise.
inline i32 sw_run_length(const SwDrawState& d, const SwSurface& view, const SwTexture& t, i32 y, i32 x0, i32 x1) {
    if (view.pixels != d.vram || x1 <= x0) return SW_RUN;
    const u32 n = (u32)(x1 - x0), page_cols = t.depth == 0 ? 64 : t.depth == 1 ? 128 : 256;
    if (sw_ring_ranges_meet((u32)y, 1, t.page_y, 256, 512) && sw_ring_ranges_meet((u32)x0, n, t.page_x, page_cols, 1024))
        return 1;
    if (t.depth < 2 && (u32)y == (t.clut_y & 511) &&
        sw_ring_ranges_meet((u32)x0, n, t.clut_x, t.depth == 0 ? 16 : 256, 1024))
        return 1;
    return SW_RUN;
}

// colors[i] = texels[i] modulated by one colour.
inline void sw_modulate_run(const u16* texels, u16* colors, i32 n, i32 r, i32 g, i32 b) {
    for (i32 i = 0; i < n; ++i) colors[i] = sw_modulate(texels[i], r, g, b);
}

// Writes a run of texels at out[0..n): a zero texel is transparent; colors[i]
// is what texels[i] puts down (modulated or not), blended only when the
// texel's bit 15 is set and semi-transparency is on.
inline void sw_put_texels(const SwDrawState& d, u16* out, const u16* texels, const u16* colors, i32 n) {
    if (!d.semi_on && !d.check_mask) {
        const u16 set = d.set_mask ? SW_MASK_BIT : 0;
        // Every pixel of the run is rewritten (a transparent texel puts back
        // what was there), so the loop has no branch and no conditional store.
        for (i32 i = 0; i < n; ++i) {
            const u16 keep = texels[i] ? 0 : 0xFFFF;
            out[i] = (u16)((out[i] & keep) | (((colors[i] & 0x7FFF) | set) & ~keep));
        }
        return;
    }
    for (i32 i = 0; i < n; ++i)
        if (texels[i]) sw_plot(d, out + i, colors[i], d.semi_on && (texels[i] & SW_MASK_BIT));
}
