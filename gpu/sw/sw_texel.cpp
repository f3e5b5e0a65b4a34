// Texture page decode, texel fetch, the bilinear filter and its texel
// bounds, and blending.
#include <cmath>

#include "gpu/sw/sw_pixel.h"

SwTexture sw_texture(u32 clut_x, u32 clut_y, u32 texpage) {
    SwTexture t;
    t.page_x = (texpage & 0xF) * 64;
    t.page_y = (texpage & 0x10) ? 256 : 0;
    const u32 depth = (texpage >> 7) & 3;
    t.depth = depth > 2 ? 2 : depth;   // 3 reads as direct colour too
    t.clut_x = clut_x;
    t.clut_y = clut_y;
    return t;
}

u16 sw_fetch_texel(const SwDrawState& d, const SwTexture& t, u32 u, u32 v) {
    return sw_fetch(d, t, u & 0xFF, v & 0xFF);
}

u16 sw_blend(u16 back, u16 front, i32 mode) { return sw_blend_inline(back, front, mode & 3); }

namespace {

// A texel position of the filter: kept inside the primitive's texel bounds,
// or wrapped at 256 when a texture window repeats the texture.
struct FilterAxis {
    bool wrap;
    i32 lo, hi;
    i32 place(i32 p) const {
        if (wrap) return p & 0xFF;
        return p < lo ? lo : p > hi ? hi : p;
    }
};

}  // namespace

// Four taps: the texel under the sample point and its neighbours towards the
// point's quadrant, weighted by distance from the texel centre. Transparent
// neighbours take no weight; a transparent centre makes the sample
// transparent. Bit 15 follows the weighted majority of the taps.
i32 sw_sample_bilinear(const SwDrawState& d, const SwTexture& t, f32 u, f32 v) {
    const f32 fu = std::floor(u), fv = std::floor(v);
    const i32 fx = (i32)((u - fu) * 256.0f), fy = (i32)((v - fv) * 256.0f);
    const bool wrap = d.tw_mask_x != 0 || d.tw_mask_y != 0;
    const FilterAxis ax{wrap, d.uv_min_u, d.uv_max_u}, ay{wrap, d.uv_min_v, d.uv_max_v};
    const i32 cu = ax.place((i32)fu & 0xFF), cv = ay.place((i32)fv & 0xFF);
    const u16 centre = sw_fetch(d, t, (u32)cu, (u32)cv);
    if (centre == 0) return -1;
    const i32 nu = ax.place(fx < 128 ? cu - 1 : cu + 1);
    const i32 nv = ay.place(fy < 128 ? cv - 1 : cv + 1);
    const i32 gx = sw_min(128, std::abs(fx - 128)), gy = sw_min(128, std::abs(fy - 128));
    const u16 taps[4] = {centre, sw_fetch(d, t, (u32)nu, (u32)cv), sw_fetch(d, t, (u32)cu, (u32)nv),
                         sw_fetch(d, t, (u32)nu, (u32)nv)};
    const i32 weights[4] = {(256 - gx) * (256 - gy), gx * (256 - gy), (256 - gx) * gy, gx * gy};
    i32 total = 0, masked = 0, r = 0, g = 0, b = 0;
    for (i32 i = 0; i < 4; ++i) {
        const i32 w = (i == 0 || taps[i] != 0) ? weights[i] : 0;
        total += w;
        if (taps[i] & SW_MASK_BIT) masked += w;
        r += w * (taps[i] & 31);
        g += w * ((taps[i] >> 5) & 31);
        b += w * ((taps[i] >> 10) & 31);
    }
    const i32 mask = 2 * masked >= total ? SW_MASK_BIT : 0;
    return (r / total) | (g / total) << 5 | (b / total) << 10 | mask;
}

// [lo, hi] of one texture axis over a triangle. When the coordinate changes
// along one screen axis only, the far texel (towards which it grows) is
// never reached by the sampled positions, so it is left out.
static void triangle_axis(const i32* xs, const i32* ys, const u32* cs, i32 area2, i32* lo,
                          i32* hi) {
    *lo = (i32)cs[0], *hi = (i32)cs[0];
    for (i32 i = 1; i < 3; ++i) *lo = sw_min(*lo, (i32)cs[i]), *hi = sw_max(*hi, (i32)cs[i]);
    if (area2 != 0 && *lo < *hi) {
        const s64 c1 = (s64)cs[1] - cs[0], c2 = (s64)cs[2] - cs[0];
        const s64 along_x = c1 * (ys[2] - ys[0]) - c2 * (ys[1] - ys[0]);
        const s64 along_y = c2 * (xs[1] - xs[0]) - c1 * (xs[2] - xs[0]);
        if ((along_x == 0) != (along_y == 0)) {
            const s64 slope = along_x != 0 ? along_x : along_y;
            if ((slope > 0) == (area2 > 0)) --*hi;
            else ++*lo;
        }
    }
    if ((*lo ^ *hi) >= 256) *lo = 0, *hi = 255;
}

void sw_set_uv_bounds_triangle(SwDrawState* d, const i32* xs, const i32* ys, const u32* us,
                               const u32* vs, bool perspective) {
    const i32 area2 = perspective ? 0
                                  : (xs[1] - xs[0]) * (ys[2] - ys[0]) -
                                        (xs[2] - xs[0]) * (ys[1] - ys[0]);
    triangle_axis(xs, ys, us, area2, &d->uv_min_u, &d->uv_max_u);
    triangle_axis(xs, ys, vs, area2, &d->uv_min_v, &d->uv_max_v);
}

// A box edge at a1 is not sampled: [a0, a1 - 1] growing, [a1 + 1, a0] shrinking.
static void rect_axis(i32 a0, i32 a1, i32* lo, i32* hi) {
    if (a1 > a0) *lo = a0, *hi = a1 - 1;
    else if (a1 < a0) *lo = a1 + 1, *hi = a0;
    else *lo = *hi = a0;
    if ((*lo ^ *hi) >= 256) *lo = 0, *hi = 255;
}

void sw_set_uv_bounds_rect(SwDrawState* d, i32 u0, i32 v0, i32 u1, i32 v1) {
    rect_axis(u0, u1, &d->uv_min_u, &d->uv_max_u);
    rect_axis(v0, v1, &d->uv_min_v, &d->uv_max_v);
}
