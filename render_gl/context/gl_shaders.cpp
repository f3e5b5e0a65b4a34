/*
 * Holds the GLSL text of the renderer's programs as string constants, and builds one variant of
 * the present shader at run time. Vertex stages turn VRAM positions, or just the vertex index,
 * into clip space; fragment stages filter, blend, copy, pack or colour the pixels. Shared stages
 * are macros pasted in by literal concatenation, so a macro must follow the declarations and
 * helpers it uses. The colour pair shares a tight contract: the vertex stage unpacks a code and
 * integer corner data into flat varyings, from which the fragment stage recomputes exact 5-bit
 * colours. In alpha, the copy, stencil, pack and colour stages carry the mask bit.
 */
#include "render_gl/context/gl_shaders.h"

#include <string>

#include "render_gl/context/gl_shader_parts.h"

// Vertex index i gives p = ((2i) & 2, i & 2): (0,0), (2,0), (0,2), a
// triangle whose inside covers the whole viewport.
const char k_vs_fullscreen[] = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
}
)";

// The triangle reaches p = 2, so mix() extrapolates past the rectangle there, while the visible
// part, p from 0 to 1, spans it exactly. With u_uv_rect = (0, 0, 1, 1) the three vertices get uv
// (0, 1), (2, 1) and (0, -1). The 1.0 - p.y turns the picture over: the top of the viewport reads
// u_uv_rect.y and the bottom reads u_uv_rect.w. Swapping y and w in the rectangle undoes the flip
// without another shader.
const char k_vs_fullscreen_uv[] = R"(#version 330 core
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
}
)";

// Maps a 1024 x 512 VRAM surface onto clip space: x = 0 gives -1, x = 1024 gives 1, and (256, 128)
// gives (-0.5, -0.5). Y is not flipped, so VRAM row 0 lies at the bottom in GL terms and
// framebuffer rows count the same way as VRAM rows. u_shift is in VRAM pixels and moves both axes
// before the division.
const char k_vs_native[] = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
void main() {
    gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

// The height stays 512 rows, but the width is 2 x u_xhalf, so VRAM x = -u_xoff lands on the left
// edge and x = 2 x u_xhalf - u_xoff on the right. With u_xoff = 0 and u_xhalf = 512 it gives the
// same positions as k_vs_native. It matches draw_position() at u_xscale = 1, so geometry from both
// lines up on one surface. u_xhalf must not be zero, since it is a divisor.
const char k_vs_wide[] = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
void main() {
    gl_Position = vec4((a_pos.x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

// The scanline and gamma stages are shared by the present and blend programs.
#define FS_SCANLINE_GAMMA                                                          \
    "uniform int u_scanline;\n"                                                    \
    "uniform float u_scanline_strength;\n"                                         \
    "uniform float u_scanline_lines;\n"                                            \
    "uniform float u_scanline_scale;\n"                                            \
    "uniform float u_gamma;\n"                                                     \
    "vec3 scanline_gamma(vec3 rgb, vec2 uv) {\n"                                   \
    "    float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);\n"                  \
    "    if (u_scanline != 0 && gate > 0.0) {\n"                                   \
    "        float beam = sin(3.14159265 * fract(uv.y * u_scanline_lines));\n"     \
    "        rgb *= 1.0 - (u_scanline_strength * gate) * (1.0 - beam);\n"          \
    "    }\n"                                                                      \
    "    if (u_gamma > 0.0 && u_gamma != 1.0) rgb = pow(max(rgb, vec3(0.0)), vec3(1.0 / u_gamma));\n" \
    "    return rgb;\n"                                                            \
    "}\n"

// Filters first, then smooths chroma, then applies scanlines and gamma. Sharp bilinear relies on
// linear sampling of u_tex: at scale 4 the middle 75% of a texel samples its centre and the outer
// eighths ramp to the neighbour. Bicubic also needs it, folding the two middle weights into one
// fetch, so 9 replace 16. Area averages the output pixel's footprint: at scale 0.25 that is 4
// texels, read by 2 taps per axis, 1 texel either side of the centre, with at most 8 per axis.
// tap() takes min and max because the rectangle may be flipped.
const char k_fs_present[] = "#version 330 core\n"
    "in vec2 v_uv;\n"
    "out vec4 o_color;\n"
    "uniform sampler2D u_tex;\n"
    "uniform vec4 u_uv_rect;\n"
    "uniform vec2 u_tex_size;\n"
    "uniform vec2 u_sharp_scale;\n"
    "uniform int u_sharp;\n"
    "uniform int u_chroma;\n"
    FS_SCANLINE_GAMMA
    R"(
vec2 lo() { return min(u_uv_rect.xy, u_uv_rect.zw); }
vec2 hi() { return max(u_uv_rect.xy, u_uv_rect.zw); }
vec4 tap(vec2 uv) { return texture(u_tex, clamp(uv, lo(), hi())); }

vec4 sharp_bilinear(vec2 uv, vec2 sz) {
    vec2 scale = max(u_sharp_scale, vec2(1.0));
    vec2 t = uv * sz;
    vec2 tf = floor(t);
    vec2 cd = (t - tf) - 0.5;
    vec2 band = 0.5 - 0.5 / scale;
    vec2 f = (cd - clamp(cd, -band, band)) * scale + 0.5;
    return tap((tf + f) / sz);
}

vec4 bicubic(vec2 uv, vec2 sz) {
    vec2 t1 = floor(uv * sz - 0.5) + 0.5;
    vec2 f = uv * sz - t1;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 pos[3] = vec2[3](t1 - 1.0, t1 + w2 / w12, t1 + 2.0);
    vec2 wt[3] = vec2[3](w0, w12, w3);
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            sum += wt[i].x * wt[j].y * texture(u_tex, vec2(pos[i].x, pos[j].y) / sz);
    return sum;
}

vec4 area(vec2 uv, vec2 sz) {
    vec2 fp = 1.0 / max(u_sharp_scale, vec2(0.000001));
    ivec2 n = ivec2(clamp(ceil(fp / 2.0), 1.0, 8.0));
    vec2 stp = fp / vec2(n);
    vec4 sum = vec4(0.0);
    for (int j = 0; j < n.y; ++j)
        for (int i = 0; i < n.x; ++i)
            sum += tap((uv * sz - fp / 2.0 + stp / 2.0 + vec2(i, j) * stp) / sz);
    return sum / float(n.x * n.y);
}

vec3 chroma_smooth(vec3 rgb, vec2 uv, vec2 sz) {
    vec2 centre = (floor(uv * sz) + 0.5) / sz;
    float cb = 0.0, cr = 0.0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            float w = float((2 - abs(i)) * (2 - abs(j))) / 16.0;
            vec3 c = tap(centre + vec2(i, j) / sz).rgb;
            cb += w * dot(c, vec3(-0.168736, -0.331264, 0.5));
            cr += w * dot(c, vec3(0.5, -0.418688, -0.081312));
        }
    float y = dot(rgb, vec3(0.299, 0.587, 0.114));
    return clamp(vec3(y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb), 0.0, 1.0);
}

void main() {
    vec2 sz = u_tex_size;
    vec4 c;
#if !defined(PRESENT_FILTER)
    if (u_sharp == 1) c = sharp_bilinear(v_uv, sz);
    else if (u_sharp == 2) c = bicubic(v_uv, sz);
    else if (u_sharp == 3) c = area(v_uv, sz);
    else c = texture(u_tex, v_uv);
#elif PRESENT_FILTER == 1
    c = sharp_bilinear(v_uv, sz);
#elif PRESENT_FILTER == 2
    c = bicubic(v_uv, sz);
#elif PRESENT_FILTER == 3
    c = area(v_uv, sz);
#else
    c = texture(u_tex, v_uv);
#endif
#if defined(PRESENT_BARE)
    o_color = c;
#else
    vec3 rgb = c.rgb;
    if (u_chroma != 0) rgb = chroma_smooth(rgb, v_uv, sz);
    o_color = vec4(scanline_gamma(rgb, v_uv), c.a);
#endif
}
)";

// Mode 1 avoids ghosting where the frames differ strongly. Up to a largest channel difference of
// 0.08 it mixes by u_alpha; from 0.20 on it takes one frame whole, the current one when u_alpha is
// at least 0.5. With u_alpha = 0.3, a change of 0.14 gives alpha 0.15 and a change of 0.25 gives
// 0, the previous frame. Scanlines and gamma run once, on the mixed colour, so inputs that already
// had them would get them twice. Scanlines fade in with u_scanline_scale: none at 1, full strength
// from 2.
const char k_fs_blend[] = "#version 330 core\n"
    "in vec2 v_uv;\n"
    "out vec4 o_color;\n"
    "uniform sampler2D u_prev;\n"
    "uniform sampler2D u_curr;\n"
    "uniform float u_alpha;\n"
    "uniform int u_blend_mode;\n"
    FS_SCANLINE_GAMMA
    R"(
void main() {
    vec4 prev = texture(u_prev, v_uv);
    vec4 curr = texture(u_curr, v_uv);
    float alpha = u_alpha;
    if (u_blend_mode == 1) {
        vec3 d = abs(prev.rgb - curr.rgb);
        float change = max(d.r, max(d.g, d.b));
        float safe = 1.0 - smoothstep(0.08, 0.20, change);
        alpha = mix(step(0.5, u_alpha), u_alpha, safe);
    }
    vec4 c = mix(prev, curr, alpha);
    o_color = vec4(scanline_gamma(c.rgb, v_uv), c.a);
}
)";

// Passes 1 and 2 split the texels by mask bit, 1 drawing the clear ones and 2 the set ones, so
// together they write each texel once and can run under different blend state. Any other value
// draws everything. The test reads the source bit before u_maskset forces the written one. The
// offset is added after the division, so it counts source texels: with u_src_div.x = 4 and
// u_src_off.x = 10, pixels 8 to 11 all read column 12. The divisor must not be zero, and the
// result must stay inside the texture, as texelFetch does not wrap or clamp.
const char k_fs_texel_copy[] = R"(#version 330 core
out vec4 o_color;
uniform sampler2D u_src;
uniform int u_stp_pass;
uniform int u_maskset;
uniform ivec2 u_src_div;
uniform ivec2 u_src_off;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(u_src, p / u_src_div + u_src_off, 0);
    bool mask = c.a >= 0.5;
    if (u_stp_pass == 1 && mask) discard;
    if (u_stp_pass == 2 && !mask) discard;
    o_color = vec4(c.rgb, (mask || u_maskset != 0) ? 1.0 : 0.0);
}
)";

// Reads one texel per u_scale x u_scale block, the one at its lowest coordinates, without
// averaging, so no colours appear that were not drawn. Rounding to 8 bits before the shift
// recovers the 5-bit value from both colour bases: 16 stored as 128/255 gives 128 and as 16/31
// gives 132, and both shift down to 16. Red takes the low bits and the mask is bit 15, so opaque
// pure red packs to 0x801F. The uint output needs an unsigned integer colour attachment.
const char k_fs_pack15[] = R"(#version 330 core
out uint o_raw;
uniform sampler2D u_hr;
uniform int u_scale;
void main() {
    vec4 c = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_scale, 0);
    uvec3 k = uvec3(c.rgb * 255.0 + 0.5) >> 3u;
    o_raw = k.r | (k.g << 5u) | (k.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u);
}
)";

// Pixels whose mask bit is set survive; the stencil operation of the pass
// marks them.
const char k_fs_stencil_tile[] = R"(#version 330 core
out vec4 o_color;
uniform sampler2D u_src;
uniform ivec2 u_off;
void main() {
    if (texelFetch(u_src, ivec2(gl_FragCoord.xy) + u_off, 0).a < 0.5) discard;
    o_color = vec4(0.0);
}
)";

// The packed code of a_col.a: mask + 2 x (sz + 65536 x cp) + 262144 x
// dither (a negative value marks a depth-clear vertex, written far). A
// vertex with a depth sz is placed at its depth; with cp (perspective-
// correct colour) its clip w is sz / 1024, so that its colour interpolates
// hyperbolically while its position stays where it is. A triangle's three
// vertices also carry its integer setup: the x, y and 15-bit colour of all
// three corners (a_tri_c.x negative: none, the colour is interpolated); a
// line's carry its two end points and colours, with a_tri_c.z = -1.
const char k_vs_color[] = "#version 330 core\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec4 a_color;\n"
    "layout(location = 2) in vec3 a_tri_x;\n"
    "layout(location = 3) in vec3 a_tri_y;\n"
    "layout(location = 4) in vec3 a_tri_c;\n"
    "out vec3 v_color;\n"
    "noperspective out vec2 v_native;\n"
    "flat out float v_mask;\n"
    "flat out float v_dither;\n"
    "flat out float v_precise;\n"
    "flat out ivec3 v_tri_x;\n"
    "flat out ivec3 v_tri_y;\n"
    "flat out ivec3 v_tri_c;\n"
    "flat out int v_frag_shift;\n"
    "uniform int u_scale;\n"
    VS_DRAW_POSITION
    R"(
void main() {
    vec4 p = draw_position(a_pos);
    float code = a_color.a;
    v_dither = 0.0;
    v_precise = 0.0;
    v_mask = 0.0;
    float zn = 0.0, w = 1.0;
    bool cp = false;
    if (code < 0.0) {
        zn = 0.9999;
    } else {
        if (code >= 262144.0) {
            v_dither = 1.0;
            code -= 262144.0;
        }
        v_mask = mod(code, 2.0);
        float sz = floor(code / 2.0);
        if (sz >= 65536.0) {
            cp = true;
            sz -= 65536.0;
        }
        if (sz > 0.5) {
            v_precise = 1.0;
            zn = depth_zn(sz);
            if (cp) w = sz / 1024.0;
        }
    }
    gl_Position = vec4(p.xy * w, zn * w, w);
    v_color = a_color.rgb;
    v_native = a_pos;
    v_tri_x = ivec3(a_tri_x) * u_scale;
    v_tri_y = ivec3(a_tri_y) * u_scale;
    v_tri_c = ivec3(a_tri_c);
    // A line keeps its end points in VRAM pixels and the scale beside them.
    if (v_tri_c.z < 0) {
        v_tri_x = ivec3(ivec2(a_tri_x.xy), u_scale);
        v_tri_y = ivec3(a_tri_y);
    }
    // A widened copy has no integer setup of its own; a moved one steps
    // from its fragment position less the move.
    // So has a perspective-correct colour.
    if (u_xscale != 1.0 || cp) v_tri_c.x = -1;
    v_frag_shift = int(u_xoff) * u_scale;
}
)";

// Gouraud colours as the software rasteriser steps them, in integers so
// that every GPU gives the same result: along each edge a corner's channel
// plus trunc(float(dc) * float(y - y0) / float(height)), then across the
// span the left channel plus trunc(float(dc) * float(x - left) /
// float(width)), where the spans run from ceil() of the exact left edge to
// ceil() of the right one. The single-precision steps are reproduced bit
// for bit: the quotient rounded to 24 bits (ties to even), the product
// with the channel difference rounded again, then truncated toward zero.
#define FS_GOURAUD                                                                                 \
    FS_QUOTIENT                                                                                    \
    /* trunc(float(d) * q) for |d| <= 31, q = mant x 2^e. */                                       \
    "int scaled(int d, uint mant, int e) {\n"                                                      \
    "    if (d == 0 || mant == 0u) return 0;\n"                                                    \
    "    uint p = uint(abs(d)) * mant;\n"                                                          \
    "    int extra = msb(p) - 23;\n"                                                               \
    "    if (extra > 0) {\n"                                                                       \
    "        uint keep = p >> uint(extra), rest = p - (keep << uint(extra)), half_ = 1u << uint(extra - 1);\n" \
    "        if (rest > half_ || (rest == half_ && (keep & 1u) != 0u)) keep += 1u;\n"                \
    "        p = keep << uint(extra);\n"                                                           \
    "    }\n"                                                                                      \
    "    int v = e >= 0 ? int(p << uint(e)) : (-e >= 32 ? 0 : int(p >> uint(-e)));\n"              \
    "    return d < 0 ? -v : v;\n"                                                                 \
    "}\n"                                                                                          \
    "ivec3 rgb_of(int c) { return ivec3(c & 31, (c >> 5) & 31, (c >> 10) & 31); }\n"               \
    /* ceil(p / q) for q > 0. */                                                                   \
    "int ceil_div(int p, int q) { return p >= 0 ? (p + q - 1) / q : -((-p) / q); }\n"               \
    /* The edge from corner i to corner j at row y: its x (ceil) and colour. */                    \
    "void edge_at(int i, int j, int y, out int x, out ivec3 c) {\n"                                \
    "    int h = v_tri_y[j] - v_tri_y[i], n = y - v_tri_y[i];\n"                                   \
    "    x = v_tri_x[i] + (h > 0 ? ceil_div(n * (v_tri_x[j] - v_tri_x[i]), h) : 0);\n"            \
    "    uint mant = 0u; int e = 0;\n"                                                             \
    "    if (n > 0) quotient(uint(n), uint(h > 0 ? h : 1), mant, e);\n"                            \
    "    ivec3 a = rgb_of(v_tri_c[i]), b = rgb_of(v_tri_c[j]);\n"                                  \
    "    c = a + ivec3(scaled(b.r - a.r, mant, e), scaled(b.g - a.g, mant, e), scaled(b.b - a.b, mant, e));\n" \
    "}\n"                                                                                          \
    "ivec3 gouraud(ivec2 p) {\n"                                                                   \
    "    int t = 0, m = 1, b = 2;\n"                                                               \
    "    if (v_tri_y[m] < v_tri_y[t]) { int s = t; t = m; m = s; }\n"                              \
    "    if (v_tri_y[b] < v_tri_y[m]) { int s = m; m = b; b = s; }\n"                              \
    "    if (v_tri_y[m] < v_tri_y[t]) { int s = t; t = m; m = s; }\n"                              \
    "    int y = clamp(p.y, v_tri_y[t], max(v_tri_y[b] - 1, v_tri_y[t]));\n"                       \
    "    int xl, xr; ivec3 cl, cr;\n"                                                              \
    "    edge_at(t, b, y, xl, cl);\n"                                                              \
    "    if (y < v_tri_y[m]) edge_at(t, m, y, xr, cr); else edge_at(m, b, y, xr, cr);\n"            \
    "    if (xr < xl) { int s = xl; xl = xr; xr = s; ivec3 sc = cl; cl = cr; cr = sc; }\n"          \
    "    if (xr <= xl) return clamp(cl, 0, 31);\n"                                                 \
    "    int n = clamp(p.x, xl, xr - 1) - xl;\n"                                                   \
    "    uint mant = 0u; int e = 0;\n"                                                             \
    "    if (n > 0) quotient(uint(n), uint(xr - xl), mant, e);\n"                                  \
    "    ivec3 d = cr - cl;\n"                                                                     \
    "    return clamp(cl + ivec3(scaled(d.r, mant, e), scaled(d.g, mant, e), scaled(d.b, mant, e)), 0, 31);\n" \
    "}\n"

// Line colours as the software walk steps them: at step k of n along the
// major axis (the longer of the two, x when they tie) each channel is
// a + trunc(k x (b - a) / n), with k taken from the fragment's VRAM pixel
// (surface pixel / scale) and held to 0..n. End points and colours travel
// in v_tri_x/v_tri_y/v_tri_c .xy, the scale in v_tri_x.z.
#define FS_LINE_COLOR                                                                              \
    "int line_channel(int a, int b, int k, int n) {\n"                                             \
    "    int q = k * abs(b - a) / n;\n"                                                            \
    "    return b < a ? a - q : a + q;\n"                                                           \
    "}\n"                                                                                          \
    "ivec3 line_color(ivec2 frag) {\n"                                                             \
    "    ivec2 p = frag / max(v_tri_x.z, 1);\n"                                                    \
    "    int wx = v_tri_x.y - v_tri_x.x, wy = v_tri_y.y - v_tri_y.x;\n"                             \
    "    int n = max(abs(wx), abs(wy));\n"                                                         \
    "    ivec3 a = rgb_of(v_tri_c.x), b = rgb_of(v_tri_c.y);\n"                                    \
    "    if (n == 0) return a;\n"                                                                  \
    "    int k = abs(wx) >= abs(wy) ? (wx < 0 ? v_tri_x.x - p.x : p.x - v_tri_x.x)\n"                \
    "                               : (wy < 0 ? v_tri_y.x - p.y : p.y - v_tri_y.x);\n"               \
    "    k = clamp(k, 0, n);\n"                                                                    \
    "    return ivec3(line_channel(a.r, b.r, k, n), line_channel(a.g, b.g, k, n),\n"               \
    "                 line_channel(a.b, b.b, k, n));\n"                                            \
    "}\n"

// FS_GOURAUD must stay ahead of FS_LINE_COLOR, which uses its rgb_of(), and both need the v_tri
// varyings declared above them. Flat inputs come from one provoking vertex, so every vertex of a
// primitive must carry the same setup. The x move is taken off first because corners are in
// unmoved surface pixels. A line channel going from 0 to 31 over 10 steps is 93 / 10 = 9 at step
// 3. Dither comes last since it cuts to 5 bits itself: 128 with offset -4 gives 15, with 0 gives
// 16. v_native is noperspective so the dither cell ignores w.
const char k_fs_color[] = "#version 330 core\n"
    "in vec3 v_color;\n"
    "noperspective in vec2 v_native;\n"
    "flat in float v_mask;\n"
    "flat in float v_dither;\n"
    "flat in float v_precise;\n"
    "flat in ivec3 v_tri_x;\n"
    "flat in ivec3 v_tri_y;\n"
    "flat in ivec3 v_tri_c;\n"
    "flat in int v_frag_shift;\n"
    "out vec4 o_color;\n"
    "uniform int u_bcls;\n"
    "uniform int u_badd;\n"
    FS_DITHER
    FS_GOURAUD
    FS_LINE_COLOR
    R"(
void main() {
    // Bloom-source marking: the mark pass keeps precise 3D primitives and
    // additive batches; the clear pass keeps everything.
    if (u_bcls == 1 && v_precise < 0.5 && u_badd == 0) discard;
    vec3 c = v_color;
    if (v_tri_c.x >= 0) {
        ivec2 frag = ivec2(gl_FragCoord.xy) - ivec2(v_frag_shift, 0);
        vec3 k = vec3(v_tri_c.z < 0 ? line_color(frag) : gouraud(frag));
        c = u_accurate != 0 ? k * 8.0 / 255.0 : k / 31.0;
    }
    if (v_dither > 0.5 && u_dither != 0) c = dither(c, v_native);
    o_color = vec4(c, v_mask);
}
)";

// Fixing the filter at compile time removes the u_sharp branch, so that uniform may have no
// location in the linked program; bare does the same to the chroma, scanline and gamma uniforms. A
// filter other than 1, 2 or 3 falls to the plain sample.
std::string gl_present_fragment_source(int filter, bool bare) {
    // A fresh copy for each call, so the shared constant is never altered and variants do not pile
    // up defines.
    std::string source = k_fs_present;
    // GLSL wants #version ahead of any other directive, so the defines go right after its line:
    // the newline is at index 17 and the insertion point is 18. The source must therefore keep
    // #version as its first line.
    const size_t line = source.find('\n') + 1;   // after "#version"
    // Defined for 0 as well, because leaving it out would bring back the run-time choice. The
    // closing newline keeps the next declaration from being swallowed into the macro.
    std::string defines = "#define PRESENT_FILTER " + std::to_string(filter) + "\n";
    // The shader tests this with defined(), so a value of 0 would still drop the stages; only
    // leaving it out keeps them.
    if (bare) defines += "#define PRESENT_BARE 1\n";
    // insert() returns a reference to the local string, and returning by value copies it before
    // the local goes away.
    return source.insert(line, defines);
}
