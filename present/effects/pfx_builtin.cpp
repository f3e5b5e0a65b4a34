// The built-in presets and the four built-in shader bodies. A body is
// appended to the chain's common header (v_uv, the output o, u_rcp,
// u_size, u_org and one sampler per input), so it declares only its own
// uniforms.
#include <cstring>

#include "present/effects/pfx_preset.h"

namespace {

// Preset and shader texts are constants here, and two tables turn a name into a text. They are
// used in two stages: a preset is fetched and parsed, then for a "builtin:" argument in it the
// shader loader strips the prefix and comes back for the body. Presets and shaders are separate
// name spaces, so "fxaa_hq" is a preset that runs the shader "fxaa". The texts are static: whoever
// gets a pointer must not free it, and the loader copies a body before a preset owns it.
const char k_preset_fxaa[] = "pfx 1\npass fxaa\n  shader builtin:fxaa\n  input u_tex source\n  uniform u_quality 0\n";
// The value 1 passes the shader's u_quality > 0.5 test, which lowers the contrast floor from
// 0.0625 to 0.0417 and lengthens the edge search from 15.5 to 31.5 texels. With a brightest luma
// of 0.4 the relative limit is 0.05, so a range of 0.055 is smoothed here but returned untouched
// by the plain preset.
const char k_preset_fxaa_hq[] =
    "pfx 1\npass fxaa\n  shader builtin:fxaa\n  input u_tex source\n  uniform u_quality 1\n";

// Both arguments must be string literals, since they are joined to their neighbours at compile
// time. Each name must be new within the preset because the parser rejects duplicates. The length
// of `dir` sets the tap spacing: "2 0" puts the outermost read 2 * 3.23 = 6.46 target texels away.
#define BLUR_PASS(name, dir)                                                                                   \
    "pass " name "\n  shader builtin:blur\n  input u_tex previous\n  scale 0.25\n  format rgba16f\n"           \
    "  generated reuse\n  uniform u_dir " dir "\n"

// Pass order matters, as "previous" links each pass to the one before: bright, three blur pairs of
// growing width, then the composite, which must stay last because the parser allows a blend only
// there. With u_thr 0.55 and the shader's knee of 0.15, a peak channel up to 0.40 gives no glow
// and one from 0.70 up keeps its excess over 0.55; at 0.55 itself the weight is about 0.0375 /
// 0.55 = 0.07.
const char k_preset_bloom[] =
    "pfx 1\n"
    "# [video] bloom: glow from 3D and additive primitives only (the mask).\n"
    "# Smooth motion's generated frames reuse the real frame's glow (bright and\n"
    "# blur) and run only the masked composite over their own picture. Nothing\n"
    "# copies the full-size image: the bright pass reads it already scaled\n"
    "# down and the composite blends onto the window.\n"
    "pass bright\n  shader builtin:bloom_bright\n  input u_tex source_down\n  input u_mask mask\n  scale 0.25\n"
    "  format rgba16f\n  uniform u_thr 0.55\n  generated reuse\n"
    BLUR_PASS("h1", "1 0") BLUR_PASS("v1", "0 1") BLUR_PASS("h2", "2 0") BLUR_PASS("v2", "0 2")
    BLUR_PASS("h3", "3 0") BLUR_PASS("v3", "0 3")
    "pass composite\n  shader builtin:bloom_composite\n  input u_bloom previous\n  input u_mask mask\n"
    "  blend screen\n  uniform u_strength 1.0\n";
#undef BLUR_PASS

// FXAA, quality variant: an early exit on low local contrast, the edge's
// direction from the 3x3 neighbourhood, a search along the edge for its
// ends, and one read moved across the edge by the larger of the edge and
// sub-pixel offsets.
const char k_fxaa[] = R"(uniform float u_quality;
float fx_luma(vec2 uv) { return dot(texture(u_tex, uv).rgb, vec3(0.299, 0.587, 0.114)); }
void main() {
    vec2 r = u_rcp;
    vec3 centre = texture(u_tex, v_uv).rgb;
    float M = dot(centre, vec3(0.299, 0.587, 0.114));
    float N = fx_luma(v_uv + vec2(0.0, r.y)), S = fx_luma(v_uv - vec2(0.0, r.y));
    float E = fx_luma(v_uv + vec2(r.x, 0.0)), W = fx_luma(v_uv - vec2(r.x, 0.0));
    float hi = max(M, max(max(N, S), max(E, W)));
    float lo = min(M, min(min(N, S), min(E, W)));
    float range = hi - lo;
    bool hq = u_quality > 0.5;
    if (range < max(hq ? 0.0417 : 0.0625, 0.125 * hi)) { o = vec4(centre, 1.0); return; }
    float NW = fx_luma(v_uv + vec2(-r.x, r.y)), NE = fx_luma(v_uv + r);
    float SW = fx_luma(v_uv - r), SE = fx_luma(v_uv + vec2(r.x, -r.y));
    float edge_h = abs(NW + NE - 2.0 * N) + 2.0 * abs(W + E - 2.0 * M) + abs(SW + SE - 2.0 * S);
    float edge_v = abs(NW + SW - 2.0 * W) + 2.0 * abs(N + S - 2.0 * M) + abs(NE + SE - 2.0 * E);
    bool horizontal = edge_h >= edge_v;
    float l_neg = horizontal ? S : W, l_pos = horizontal ? N : E;
    float g_neg = abs(l_neg - M), g_pos = abs(l_pos - M);
    float across = horizontal ? r.y : r.x;
    float local_avg;
    if (g_neg >= g_pos) { across = -across; local_avg = 0.5 * (l_neg + M); }
    else local_avg = 0.5 * (l_pos + M);
    float gradient = 0.25 * max(g_neg, g_pos);
    vec2 uv = v_uv;
    if (horizontal) uv.y += 0.5 * across; else uv.x += 0.5 * across;
    vec2 along = horizontal ? vec2(r.x, 0.0) : vec2(0.0, r.y);
    vec2 uv1 = uv - along, uv2 = uv + along;
    float e1 = fx_luma(uv1) - local_avg, e2 = fx_luma(uv2) - local_avg;
    bool done1 = abs(e1) >= gradient, done2 = abs(e2) >= gradient;
    int steps = hq ? 12 : 8;
    for (int i = 1; i < steps && !(done1 && done2); ++i) {
        float q = i < 4 ? 1.5 : (i < 7 ? 2.0 : 4.0);
        if (!done1) { uv1 -= along * q; e1 = fx_luma(uv1) - local_avg; done1 = abs(e1) >= gradient; }
        if (!done2) { uv2 += along * q; e2 = fx_luma(uv2) - local_avg; done2 = abs(e2) >= gradient; }
    }
    float d1 = horizontal ? v_uv.x - uv1.x : v_uv.y - uv1.y;
    float d2 = horizontal ? uv2.x - v_uv.x : uv2.y - v_uv.y;
    bool nearer1 = d1 < d2;
    float offset = 0.5 - min(d1, d2) / (d1 + d2);
    bool sign_ok = ((nearer1 ? e1 : e2) < 0.0) != (M - local_avg < 0.0);
    float edge_offset = sign_ok ? offset : 0.0;
    float average = (2.0 * (N + S + E + W) + NE + NW + SE + SW) / 12.0;
    float s = clamp(abs(average - M) / range, 0.0, 1.0);
    s = (3.0 - 2.0 * s) * s * s;
    s = 0.75 * s * s;
    float f = max(edge_offset, s);
    vec2 at = v_uv;
    if (horizontal) at.y += f * across; else at.x += f * across;
    o = vec4(texture(u_tex, at).rgb, 1.0);
}
)";

// The bright part of the masked picture with a soft knee at the threshold.
const char k_bloom_bright[] = R"(uniform float u_thr;
void main() {
    vec2 d = 0.25 / u_size;
    float m = 0.25 * (texture(u_mask, v_uv + d).r + texture(u_mask, v_uv - d).r +
                      texture(u_mask, v_uv + vec2(d.x, -d.y)).r + texture(u_mask, v_uv + vec2(-d.x, d.y)).r);
    vec3 c = texture(u_tex, v_uv).rgb * m;
    float l = max(c.r, max(c.g, c.b));
    const float k = 0.15;
    float s = clamp(l - u_thr + k, 0.0, 2.0 * k);
    s = s * s / (4.0 * k + 0.00001);
    float weight = max(s, l - u_thr) / max(l, 0.0001);
    o = vec4(c * weight, 1.0);
}
)";

// A 9-tap Gaussian in five linear reads along u_dir (in target texels).
const char k_blur[] = R"(uniform vec2 u_dir;
void main() {
    vec2 d = u_dir * u_rcp;
    vec3 c = texture(u_tex, v_uv).rgb * 0.2270270;
    c += (texture(u_tex, v_uv + 1.3846154 * d).rgb + texture(u_tex, v_uv - 1.3846154 * d).rgb) * 0.3162162;
    c += (texture(u_tex, v_uv + 3.2307692 * d).rgb + texture(u_tex, v_uv - 3.2307692 * d).rgb) * 0.0702703;
    o = vec4(c, 1.0);
}
)";

// The glow on masked pixels only; the preset's screen blend adds it.
const char k_bloom_composite[] = R"(uniform float u_strength;
void main() {
    if (texelFetch(u_mask, ivec2(gl_FragCoord.xy) - u_org, 0).r < 0.5) discard;
    o = vec4(clamp(texture(u_bloom, v_uv).rgb * u_strength, 0.0, 1.0), 0.0);
}
)";

// A table row; it owns neither string, so both must outlive the table, as literals and static
// arrays do.
struct Named {
    const char* name;
    const char* text;
};
const Named k_presets[] = {{"bloom", k_preset_bloom}, {"fxaa", k_preset_fxaa}, {"fxaa_hq", k_preset_fxaa_hq}};
// These names are what a preset writes after "builtin:". A preset naming a shader without a row
// here still compiles and fails only when it is parsed.
const Named k_shaders[] = {
    {"fxaa", k_fxaa}, {"bloom_bright", k_bloom_bright}, {"blur", k_blur}, {"bloom_composite", k_bloom_composite}};

// The array's length is deduced from the argument, so a new row is found without a count to
// update.
template <size_t N>
const char* find(const Named (&table)[N], const char* name) {
    // strcmp must not be given a null pointer, so a null name is answered like an unknown one.
    if (!name) return nullptr;
    for (const Named& n : table)
        if (!std::strcmp(n.name, name)) return n.text;
    return nullptr;
}

}  // namespace

// The text still has to go through pfx_parse, whose default loader resolves the shaders it names.
const char* pfx_builtin_preset(const char* name) { return find(k_presets, name); }
const char* pfx_builtin_shader(const char* name) { return find(k_shaders, name); }
