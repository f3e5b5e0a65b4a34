// The textured draw program: texel fetch through the page, the CLUT and
// the texture window, the four filters, texture LOD, modulation, the
// semi-transparency passes and the mixed mode's second output.
#include "render_gl/context/gl_shader_parts.h"
#include "render_gl/context/gl_shaders.h"

// Attributes (TexturedVertex): position, texel position, colour (8-bit
// channels / 255), page and CLUT origins, depth code, raw flag, limits,
// semi code (mode + 1, + 8 when dither-eligible), perspective weight,
// window word, HD source, HD mode and filter word. The colour reaches the
// fragment stage as 5-bit channels so that shaded modulation steps them as
// the software rasteriser does; a perspective weight q > 0 makes the
// clip w 1 / q and so the UV and colour perspective-correct. A negative
// a_col.a is a precise vertex's depth code -(sz + 65536 x cp): the vertex
// sits at its depth, and with cp and no q its clip w is sz / 1024, which
// makes the colour perspective-correct while the UV stays affine.
const char k_vs_textured[] = "#version 330 core\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec2 a_uv;\n"
    "layout(location = 2) in vec4 a_col;\n"
    "layout(location = 3) in vec4 a_tpage_clut;\n"
    "layout(location = 4) in vec2 a_depth_raw;\n"
    "layout(location = 5) in vec4 a_limits;\n"
    "layout(location = 6) in vec3 a_semi_q_twin;\n"
    "layout(location = 7) in vec4 a_hd_source;\n"
    "layout(location = 8) in vec2 a_hd_mode_filter;\n"
    "layout(location = 9) in vec3 a_tri_xy;\n"
    "layout(location = 10) in vec3 a_tri_uv;\n"
    "layout(location = 11) in vec3 a_tri_c;\n"
    "out vec2 v_uv;\n"
    "noperspective out vec2 v_uv_affine;\n"
    "out vec3 v_color;\n"
    "noperspective out vec2 v_native;\n"
    "flat out int v_persp;\n"
    "flat out int v_precise;\n"
    "flat out ivec2 v_page;\n"
    "flat out ivec2 v_clut;\n"
    "flat out int v_depth;\n"
    "flat out int v_raw;\n"
    "flat out ivec4 v_limits;\n"
    "flat out int v_semi;\n"
    "flat out int v_dither;\n"
    "flat out int v_twin;\n"
    "flat out int v_filter;\n"
    "flat out ivec4 v_hd_source;\n"
    "flat out int v_hd_mode;\n"
    "flat out int v_walk;\n"
    "flat out ivec3 v_tx;\n"
    "flat out ivec3 v_ty;\n"
    "flat out vec3 v_tu;\n"
    "flat out vec3 v_tv;\n"
    "flat out ivec3 v_tc;\n"
    VS_DRAW_POSITION
    R"(
void main() {
    vec4 p = draw_position(a_pos);
    float q = a_semi_q_twin.y;
    float sz = 0.0;
    bool cp = false;
    if (a_col.a < 0.0) {
        sz = -a_col.a;
        if (sz >= 65536.0) {
            cp = true;
            sz -= 65536.0;
        }
    }
    float w = q > 0.0 ? 1.0 / q : cp ? sz / 1024.0 : 1.0;
    gl_Position = vec4(p.xy * w, depth_zn(sz) * w, w);
    v_persp = q > 0.0 ? 1 : 0;
    v_precise = sz > 0.5 ? 1 : 0;
    v_uv = a_uv;
    v_uv_affine = a_uv;
    v_color = floor(floor(a_col.rgb * 255.0 + 0.5) / 8.0);
    v_native = a_pos;
    v_page = ivec2(round(a_tpage_clut.xy));
    v_clut = ivec2(round(a_tpage_clut.zw));
    v_depth = int(round(a_depth_raw.x));
    v_raw = int(round(a_depth_raw.y));
    v_limits = ivec4(round(a_limits));
    int semi = int(round(a_semi_q_twin.x));
    v_semi = semi & 7;
    v_dither = (semi >> 3) & 1;
    v_twin = int(round(a_semi_q_twin.z));
    v_filter = int(round(a_hd_mode_filter.y));
    v_hd_source = ivec4(round(a_hd_source));
    v_hd_mode = int(round(a_hd_mode_filter.x));
    // A widened copy has no integer setup of its own; a moved one walks
    // from its position less the move.
    v_walk = a_tri_xy.x >= 0.0 && u_xscale == 1.0 ? 1 : 0;
    ivec3 xy = ivec3(round(max(a_tri_xy, vec3(0.0))));
    v_tx = (xy >> 12) - 2048;
    v_ty = (xy & 4095) - 2048;
    ivec3 uv = ivec3(round(a_tri_uv));
    v_tu = vec3(uv >> 9);
    v_tv = vec3(uv & 511);
    v_tc = ivec3(round(a_tri_c));
}
)";

// The derivatives of uv are taken first, before any discard or branch, because they are undefined
// in non-uniform control flow. The semi-transparency test follows the filtering because filter
// mode 1 recomputes stp from the weighted bits. In pass 1 texels with the bit set are dropped, in
// pass 2 those without it. Modulation works in 5-bit steps: texel 20 with colour 16 gives 20 x 16
// / 16 = 20, with colour 31 it gives 38.75, cut to 38 and then to 31. In mixed mode, semi mode 0
// halves the colour here and outputs 0.5 as the destination factor.
const char k_fs_textured[] = "#version 330 core\n"
    "in vec2 v_uv;\n"
    "noperspective in vec2 v_uv_affine;\n"
    "in vec3 v_color;\n"
    "noperspective in vec2 v_native;\n"
    "flat in int v_persp;\n"
    "flat in int v_precise;\n"
    "flat in ivec2 v_page;\n"
    "flat in ivec2 v_clut;\n"
    "flat in int v_depth;\n"
    "flat in int v_raw;\n"
    "flat in ivec4 v_limits;\n"
    "flat in int v_semi;\n"
    "flat in int v_dither;\n"
    "flat in int v_twin;\n"
    "flat in int v_filter;\n"
    "flat in ivec4 v_hd_source;\n"
    "flat in int v_hd_mode;\n"
    "flat in int v_walk;\n"
    "flat in ivec3 v_tx;\n"
    "flat in ivec3 v_ty;\n"
    "flat in vec3 v_tu;\n"
    "flat in vec3 v_tv;\n"
    "flat in ivec3 v_tc;\n"
    "out vec4 frag;\n"
    "out vec4 blend_factor;\n"
    "uniform usampler2D u_vram;\n"
    "uniform usampler2D u_palette;\n"
    "uniform sampler2D u_hd_texture;\n"
    "uniform int u_semipass;\n"
    "uniform int u_semimode;\n"
    "uniform int u_maskset;\n"
    "uniform int u_aniso;\n"
    "uniform float u_shift;\n"
    "uniform float u_xoff;\n"
    "uniform int u_scale;\n"
    "uniform int u_bcls;\n"
    FS_DITHER
    FS_QUOTIENT
    R"(
bool windowed() { return (v_twin & 0x3FF) != 0; }

// A texel position of 0..255 per axis through the window.
ivec2 window(ivec2 t) {
    ivec2 mask = ivec2(v_twin & 31, (v_twin >> 5) & 31) * 8;
    ivec2 off = ivec2((v_twin >> 10) & 31, (v_twin >> 15) & 31) * 8;
    return (t & ~mask) | (off & mask);
}

// The nearest rule: wrapped, then windowed or kept inside the limits.
ivec2 place(ivec2 t) {
    t &= 255;
    return windowed() ? window(t) : clamp(t, v_limits.xy, v_limits.zw);
}

// The stable rule of the filters: kept inside the limits before wrapping,
// unless a window repeats the texture.
ivec2 stable(ivec2 t) {
    return windowed() ? window(t & 255) : clamp(t, v_limits.xy, v_limits.zw) & 255;
}

// A texture bank may be smaller than VRAM: what lies outside it reads 0.
uint word_at(usampler2D t, ivec2 p) {
    p &= ivec2(1023, 511);
    return all(lessThan(p, textureSize(t, 0))) ? texelFetch(t, p, 0).r : 0u;
}
uint vram_word(ivec2 p) { return word_at(u_vram, p); }
uint clut_word(uint index) { return word_at(u_palette, v_clut + ivec2(int(index), 0)); }

// The console word of texel t (already placed).
uint fetch(ivec2 t) {
    if (v_depth == 0) return clut_word((vram_word(v_page + ivec2(t.x >> 2, t.y)) >> uint((t.x & 3) * 4)) & 15u);
    if (v_depth == 1) return clut_word((vram_word(v_page + ivec2(t.x >> 1, t.y)) >> uint((t.x & 1) * 8)) & 255u);
    return vram_word(v_page + t);
}

vec3 channels(uint w) { return vec3(uvec3(w, w >> 5u, w >> 10u) & 31u); }
vec3 basis(vec3 k) { return u_accurate != 0 ? k * 8.0 / 255.0 : k / 31.0; }

// Bilinear over the texel under uv and its three neighbours toward uv,
// transparent neighbours (and, with `same`, those of another STP value
// than `stp`) taking no weight. Returns the 5-bit colour and the weighted
// STP in w.
vec4 bilinear(vec2 uv, bool same, bool stp) {
    vec2 base = floor(uv);
    vec2 f = uv - base;
    ivec2 c = ivec2(base);
    ivec2 n = c + ivec2(f.x < 0.5 ? -1 : 1, f.y < 0.5 ? -1 : 1);
    vec2 g = min(abs(f - 0.5), vec2(0.5));
    ivec2 at[4] = ivec2[4](c, ivec2(n.x, c.y), ivec2(c.x, n.y), n);
    float wt[4] = float[4]((1.0 - g.x) * (1.0 - g.y), g.x * (1.0 - g.y), (1.0 - g.x) * g.y, g.x * g.y);
    vec3 sum = vec3(0.0);
    float total = 0.0, masked = 0.0;
    for (int i = 0; i < 4; ++i) {
        uint w = fetch(stable(at[i]));
        bool ok = w != 0u && (!same || ((w & 0x8000u) != 0u) == stp);
        float k = ok ? wt[i] : 0.0;
        total += k;
        masked += (w & 0x8000u) != 0u ? k : 0.0;
        sum += k * channels(w);
    }
    if (total <= 0.0) return vec4(-1.0);
    return vec4(sum / total, masked / total);
}

float luma_distance(uint a, uint b) {
    vec3 p = channels(a) / 31.0, q = channels(b) / 31.0, d = p - q;
    float y = dot(d, vec3(0.299, 0.587, 0.114));
    float u = dot(d, vec3(-0.169, -0.331, 0.5));
    float v = dot(d, vec3(0.5, -0.419, -0.081));
    return 48.0 * abs(y) + 7.0 * abs(u) + 6.0 * abs(v) + ((a == 0u) != (b == 0u) ? 64.0 : 0.0);
}

// Edge-directed upscaling around the base texel e at the floor of uv.
vec3 edge_directed(vec2 uv, uint e, vec2 fw) {
    vec3 ce = channels(e);
    if (max(fw.x, fw.y) >= 0.5) return ce;
    vec2 f = fract(uv);
    ivec2 s = ivec2(f.x < 0.5 ? -1 : 1, f.y < 0.5 ? -1 : 1);
    vec2 l = vec2(f.x < 0.5 ? 1.0 - f.x : f.x, f.y < 0.5 ? 1.0 - f.y : f.y);
    ivec2 b = ivec2(floor(uv));
    uint F = fetch(stable(b + ivec2(1, 0) * s)), H = fetch(stable(b + ivec2(0, 1) * s));
    if (e == F || e == H) return ce;
    uint I = fetch(stable(b + ivec2(1, 1) * s)), B = fetch(stable(b + ivec2(0, -1) * s));
    uint C = fetch(stable(b + ivec2(1, -1) * s)), D = fetch(stable(b + ivec2(-1, 0) * s));
    uint G = fetch(stable(b + ivec2(-1, 1) * s)), F4 = fetch(stable(b + ivec2(2, 0) * s));
    uint I4 = fetch(stable(b + ivec2(2, 1) * s)), H5 = fetch(stable(b + ivec2(0, 2) * s));
    uint I5 = fetch(stable(b + ivec2(1, 2) * s));
    float we = luma_distance(e, C) + luma_distance(e, G) + luma_distance(I, H5) + luma_distance(I, F4) +
               4.0 * luma_distance(H, F);
    float wi = luma_distance(H, D) + luma_distance(H, I5) + luma_distance(F, I4) + luma_distance(F, B) +
               4.0 * luma_distance(e, I);
    if (!(we < wi)) return ce;
    uint P = luma_distance(e, F) <= luma_distance(e, H) ? F : H;
    if (P == 0u) return ce;
    float a = clamp((l.x + l.y - 1.5) / max(fw.x + fw.y, 0.001) + 0.5, 0.0, 1.0);
    return mix(ce, channels(P), a);
}

// Up to 4 x 4 bilinear samples spread along the screen derivatives.
vec3 stable_average(vec2 uv, vec2 dx, vec2 dy, vec3 base, bool stp) {
    dx *= min(1.0, 8.0 / max(length(dx), 0.000001));
    dy *= min(1.0, 8.0 / max(length(dy), 0.000001));
    int nx = int(clamp(ceil(length(dx)), 1.0, 4.0)), ny = int(clamp(ceil(length(dy)), 1.0, 4.0));
    vec3 sum = vec3(0.0);
    float n = 0.0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            vec2 p = uv + dx * ((float(i) + 0.5) / float(nx) - 0.5) + dy * ((float(j) + 0.5) / float(ny) - 0.5);
            vec4 b = bilinear(p, true, stp);
            if (b.x < 0.0) continue;
            sum += b.rgb;
            n += 1.0;
        }
    return n > 0.0 ? sum / n : base;
}

// The anisotropic average of texture LOD.
vec3 lod_average(vec2 uv, vec2 dx, vec2 dy, vec3 base, bool stp) {
    float lx = length(dx), ly = length(dy);
    float major = max(lx, ly);
    if (major <= 1.0) return base;
    float minor = max(min(lx, ly), 1.0);
    vec2 along = lx >= ly ? dx : dy, across = lx >= ly ? dy : dx;
    int n = int(clamp(ceil(major / minor), 1.0, float(max(u_aniso, 1))));
    float box = max(minor, major / float(n));
    int k = int(clamp(ceil(box), 1.0, 8.0));
    while (k > 1 && n * k * k > 64) --k;
    vec2 ax = length(along) < 0.000001 ? vec2(box, 0.0) : normalize(along) * box;
    vec2 ay = length(across) < 0.000001 ? vec2(0.0, box) : normalize(across) * box;
    vec3 sum = vec3(0.0);
    float count = 0.0;
    for (int t = 0; t < n; ++t) {
        vec2 c = uv + along * ((float(t) + 0.5) / float(n) - 0.5);
        for (int j = 0; j < k; ++j)
            for (int i = 0; i < k; ++i) {
                vec2 o = ax * ((float(i) + 0.5) / float(k) - 0.5) + ay * ((float(j) + 0.5) / float(k) - 0.5);
                uint w = fetch(stable(ivec2(floor(c + o))));
                if (w == 0u || ((w & 0x8000u) != 0u) != stp) continue;
                sum += channels(w);
                count += 1.0;
            }
    }
    return count > 0.0 ? sum / count : base;
}

// The software rasteriser's walk of an affine triangle, step by step in
// single precision: along each edge a corner's value plus the difference
// times (y - y0) / height, then across the span from ceil() of the left
// edge the left value plus the difference times (x - left) / width; the
// quotients exact.
float fraction(int n, int m) {
    if (n <= 0) return 0.0;
    uint mant = 0u;
    int e = 0;
    quotient(uint(n), uint(m), mant, e);
    return float(mant) * uintBitsToFloat(uint(e + 127) << 23);
}

int ceil_div(int p, int q) { return p >= 0 ? (p + q - 1) / q : -((-p) / q); }

vec3 corner_color(int i) { return vec3(ivec3(v_tc[i], v_tc[i] >> 5, v_tc[i] >> 10) & 31); }

void edge_walk(int i, int j, int y, out int x, out vec2 uv, out vec3 c) {
    int h = v_ty[j] - v_ty[i], n = y - v_ty[i];
    x = v_tx[i] + (h > 0 ? ceil_div(n * (v_tx[j] - v_tx[i]), h) : 0);
    float f = fraction(n, h > 0 ? h : 1);
    vec2 a = vec2(v_tu[i], v_tv[i]), b = vec2(v_tu[j], v_tv[j]);
    vec2 d = b - a;
    vec2 s = d * f;
    vec2 r = a + s;
    uv = r;
    vec3 ca = corner_color(i), cb = corner_color(j);
    vec3 dc = cb - ca;
    vec3 sc = dc * f;
    vec3 rc = ca + sc;
    c = rc;
}

// The texel position and the 5-bit colour the software gives pixel p.
ivec2 walk(ivec2 p, out vec3 color) {
    int t = 0, m = 1, b = 2;
    if (v_ty[m] < v_ty[t]) { int s = t; t = m; m = s; }
    if (v_ty[b] < v_ty[m]) { int s = m; m = b; b = s; }
    if (v_ty[m] < v_ty[t]) { int s = t; t = m; m = s; }
    int y = clamp(p.y, v_ty[t], max(v_ty[b] - 1, v_ty[t]));
    int xl, xr;
    vec2 ul, ur;
    vec3 cl, cr;
    edge_walk(t, b, y, xl, ul, cl);
    if (y < v_ty[m]) edge_walk(t, m, y, xr, ur, cr); else edge_walk(m, b, y, xr, ur, cr);
    if (xr < xl) {
        int s = xl; xl = xr; xr = s;
        vec2 su = ul; ul = ur; ur = su;
        vec3 sc = cl; cl = cr; cr = sc;
    }
    int x = clamp(p.x, xl, max(xr - 1, xl));
    float f = fraction(x - xl, xr - xl > 0 ? xr - xl : 1);
    vec2 du = ur - ul;
    vec2 su = f * du;
    vec2 u = ul + su;
    vec3 dc = cr - cl;
    vec3 sc = f * dc;
    vec3 c = cl + sc;
    color = clamp(trunc(c), 0.0, 31.0);
    return ivec2(trunc(u));
}

// The replacement texel over placed texel t (the fraction of uv within
// it), nearest, from the image that spans the page texels of v_hd_source.
vec4 hd_texel(ivec2 t, vec2 uv) {
    vec2 at = (vec2(t) + fract(uv) - vec2(v_hd_source.xy)) / vec2(max(v_hd_source.zw, ivec2(1)));
    ivec2 size = textureSize(u_hd_texture, 0);
    return texelFetch(u_hd_texture, clamp(ivec2(floor(at * vec2(size))), ivec2(0), size - 1), 0);
}

// Whether the replacement texel h is drawn over base texel e, and its STP,
// by the rule of the replacement's kind.
bool hd_keeps(vec4 h, uint e, out bool stp) {
    if (v_hd_mode == 1) {
        stp = (e & 0x8000u) != 0u;
        return h.a > 0.0 && e != 0u;
    }
    if (v_hd_mode == 2) {
        stp = false;
        return h.a >= 128.0 / 255.0;
    }
    if (v_hd_mode == 4) {
        stp = h.a < 1.0;
        return h.a > 0.0;
    }
    stp = h.a <= 242.0 / 255.0;
    return !(max(h.r, max(h.g, h.b)) == 0.0 && (h.a == 0.0 || h.a == 1.0));
}

void main() {
    vec2 uv = v_persp != 0 ? v_uv : v_uv_affine;
    vec2 dx = dFdx(uv), dy = dFdy(uv);
    int mode = v_filter & 15;
    vec3 shade = v_color;
    bool walked = v_walk != 0 && u_scale == 1 && v_filter == 0;
    uint e;
    ivec2 tp;
    if (walked) {
        ivec2 t = walk(ivec2(gl_FragCoord.xy) - ivec2(int(u_xoff), 0), shade);
        tp = windowed() ? window(t & 255) : t & 255;
    } else {
        tp = place(ivec2(floor(mode == 1 ? uv + u_shift : uv)));
    }
    e = fetch(tp);
    bool stp = (e & 0x8000u) != 0u;
    vec3 c;
    if (v_hd_mode != 0) {
        vec4 h = hd_texel(tp, uv);
        if (!hd_keeps(h, e, stp)) discard;
        if (u_semipass == 1 && stp) discard;
        if (u_semipass == 2 && !stp) discard;
        c = h.rgb;
        if (v_raw == 0) c = clamp(c * floor(shade + 1.0 / 256.0) / 16.0, 0.0, 1.0);
    } else {
        if (e == 0u) discard;
        vec3 k = channels(e);
        if (mode == 1) {
            vec4 b = bilinear(uv + u_shift, false, stp);
            k = b.rgb;
            stp = b.w >= 0.5;
        } else if (mode == 2) {
            k = stable_average(uv + u_shift, dx, dy, k, stp);
        } else if (mode == 3) {
            k = edge_directed(uv, e, abs(dx) + abs(dy));
        }
        if ((v_filter & 16) != 0) k = lod_average(uv, dx, dy, k, stp);
        if (u_semipass == 1 && stp) discard;
        if (u_semipass == 2 && !stp) discard;
        // Modulation as the console does it: 5-bit texel times 5-bit colour
        // over 16, cut at 31 (the shaded colour truncated where it lands).
        if (v_raw == 0) k = min(floor(floor(k + 0.001) * floor(shade + 1.0 / 256.0) / 16.0), vec3(31.0));
        c = basis(k);
    }
    // Bloom-source marking: the mark pass keeps precise 3D primitives and
    // the STP texels of additive ones (modes 1 and 3); the clear pass
    // leaves the STP texels of semi-transparent primitives alone.
    if (u_bcls == 1 && v_precise == 0 && !(stp && (v_semi == 2 || v_semi == 4))) discard;
    if (u_bcls == 2 && stp && v_semi != 0) discard;
    if (v_dither != 0 && u_dither != 0) c = dither(c, v_native);
    float factor = 0.0;
    if (u_semimode == 4 && stp && v_semi != 0) {
        int m = v_semi - 1;
        c *= m == 0 ? 0.5 : m == 3 ? 0.25 : 1.0;
        factor = m == 0 ? 0.5 : 1.0;
    }
    frag = vec4(c, (stp || u_maskset != 0) ? 1.0 : 0.0);
    blend_factor = vec4(factor);
}
)";
