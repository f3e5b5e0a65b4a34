/*
 * Holds the presentation settings and the bezel texture that the present path reads, and narrows
 * display aspects that would outgrow the GL size limit. The setters check their input, store it in
 * one shared struct and mostly answer the stored value; present_settings hands out a reference to
 * that struct, so a change shows at the next read. The clamp itself is pure integer arithmetic,
 * and a wrapper feeds it the live limit and scale.
 */
#include "present/settings/present_settings.h"

#include "gpu/renderer/renderer.h"
#include "present/dynres/dynres.h"
#include "present/present_frame.h"
#include "present/present_options.h"
#include "present/present_setup.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/gl_options.h"
#include "render_gl/gl_pipeline.h"

#include <algorithm>
#include <numeric>

namespace {
constexpr PresentSettings k_defaults = {4, 3, false, 0.5f, false, false, 0, 1.0f};
PresentSettings s_settings = k_defaults;
GLuint s_bezel = 0;

bool opengl_active() { return gl_pipeline_ready() && renderer_get_type() == RENDERER_OPENGL; }
}  // namespace

const PresentSettings& present_settings() { return s_settings; }

void present_settings_reset() {
    s_settings = k_defaults;
    s_bezel = 0;
}

i32 fmv_chroma(bool on) {
    s_settings.chroma = on;
    return s_settings.chroma ? 1 : 0;
}

i32 present_d24(bool depth24) {
    s_settings.depth24 = depth24;
    return s_settings.depth24 ? 1 : 0;
}

void set_fmv_filter(i32 setting) {
    // A number outside 0..3 leaves the earlier filter in force.
    if (setting >= 0 && setting <= 3) s_settings.fmv_filter = setting;
}

i32 set_display_aspect(i32 width, i32 height) {
    // The two sides fall back together: 16 by 0 gives 4:3, not 16:3.
    const bool ok = width > 0 && height > 0;
    s_settings.aspect_num = ok ? width : 4;
    s_settings.aspect_den = ok ? height : 3;
    return s_settings.aspect_num;
}

i32 set_scanlines(bool enabled, float strength) {
    s_settings.scanlines = enabled;
    // NaN keeps the stored strength: no ordering holds for it.
    if (strength >= 1.0f) s_settings.scanline_strength = 1.0f;
    else if (strength <= 0.0f) s_settings.scanline_strength = 0.0f;
    else if (strength > 0.0f) s_settings.scanline_strength = strength;
    return s_settings.scanlines ? 1 : 0;
}

GLuint present_bezel_texture() { return s_bezel; }

void present_release_bezel(bool with_context) {
    // Without a context no GL call may be made, so just the name is dropped.
    if (s_bezel && with_context && gl.DeleteTextures) gl.DeleteTextures(1, &s_bezel);
    s_bezel = 0;
}

i32 set_bezel(const u8* rgba, i32 width, i32 height) {
    // The old bezel goes before any check, so a call that fails later leaves no bezel instead of
    // the previous one.
    present_release_bezel(gl_has_context());
    if (!rgba || width <= 0 || height <= 0) return 1;   // the bezel is simply removed
    if (!opengl_active()) return 0;
    gl.GenTextures(1, &s_bezel);
    if (!s_bezel) return 0;
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, s_bezel);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The rows are tightly packed; 4, put back below, is OpenGL's initial value.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return 1;
}

i32 present_gl_netplay_capable() {
    // Dual raster keeps a second copy of VRAM that a peer cannot see; no
    // title profile engages texture banks in this system.
    return opengl_active() && !gl_get_cpu_auth_dual() ? 1 : 0;
}

i32 present_clamp_aspect(i32 limit, i32 scale, i32 width, i32* num, i32* den) {
    if (limit <= 0) return 0;
    const i32 s = std::max(1, scale);
    // The columns that fit under the limit at this scale: 8192 at scale 10 gives 819. A limit
    // below 512 columns gives 1, which sends any width of 2 or more to 4:3.
    const i32 fit = limit < 512 * s ? 1 : std::max(1, limit / s);
    if (!num || !den || width <= 0) return 0;
    i32 widened = width;
    if (*num > 0 && *den > 0 && 4 * (s64)*den < 3 * (s64)*num) {
        const s64 d = *den, n = *num;
        // Adding half the divisor rounds to nearest, and doubling keeps the added columns even.
        // For 640 columns at 16:9: (36 + 640 * 12) / 72 = 107, so 640 + 214 = 854.
        widened = width + (i32)(2 * ((4 * d + width * (3 * n - 4 * d)) / (8 * d)));
    }
    if (fit >= widened) return 0;
    if (width < fit - 1) {
        // The aspect that widens the image to fit - 1 columns, one spare for rounding. With fit
        // 819 and width 640 it is 3272:1920, reduced to 409:240, which widens to 818.
        const i32 a = 4 * (fit - 1), b = 3 * width;
        const i32 g = std::gcd(a, b);
        *num = a / g, *den = b / g;
    } else {
        *num = 4, *den = 3;
    }
    return 1;
}

i32 present_clamp_aspect_to_gl_limit(i32 view_width, i32* aspect_w, i32* aspect_h) {
    if (!opengl_active()) return 0;
    GlScaleInfo info{};
    scale_info(&info);
    // The larger scale leaves fewer columns under the limit, so a result that fits it also fits
    // the smaller one.
    const i32 scale = std::max(info.effective, dynres_get_level());
    return present_clamp_aspect(info.gpu_max_dim, scale, view_width, aspect_w, aspect_h);
}
