// The drawing steps of the present path: the present program's draws of a
// texture rectangle, the bezel and an overlay image into framebuffer 0, and
// the last-frame store that present_hold_last shows again.
#include "present/path/present_path.h"
#include "present/path/present_path_internal.h"
#include "present/settings/present_settings.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"

#include <algorithm>

namespace {
PresentLastFrame s_last{};
GLuint s_overlay = 0;
i32 s_overlay_w = 0, s_overlay_h = 0;

// The plain present program (no stages) for the bezel and overlays.
const GlPresentUniforms& use_plain_program() { return present_use_program(0, false, false, 1.0f); }

void draw_triangle() {
    gl.BindVertexArray(gl_objects.present_vao);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    gl.BindVertexArray(0);
    gl.UseProgram(0);
}

void set_filter(GLint filter) {
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}
}  // namespace

const PresentLastFrame& present_last_frame() { return s_last; }

const GlPresentUniforms& present_use_program(i32 filter, bool chroma, bool scanline, float gamma) {
    const GlObjects& o = gl_objects;
    const bool gamma_stage = gamma > 0.0f && gamma != 1.0f;   // the program's own test
    const bool bare = !chroma && !scanline && !gamma_stage && o.present_bare[filter];
    const GlPresentUniforms& u = bare ? o.present_bare_u[filter] : o.present_variant_u[filter];
    gl.UseProgram(bare ? o.present_bare[filter] : o.present_variants[filter]);
    gl.Uniform1i(u.tex, 0);
    gl.Uniform1f(u.gamma, gamma);
    gl.Uniform1i(u.chroma, chroma ? 1 : 0);
    gl.Uniform1i(u.scanline, scanline ? 1 : 0);
    return u;
}

void present_note_stored_source(bool fixed_4_3, bool linear) {
    present_path_state().last_kind = 2;
    s_last.fixed_4_3 = fixed_4_3;
    s_last.linear = linear;
}

void present_ensure_last_frame_target(i32 width, i32 height) {
    width = std::max(1, width), height = std::max(1, height);
    if (s_last.texture && s_last.width == width && s_last.height == height) return;
    if (s_last.framebuffer) gl.DeleteFramebuffers(1, &s_last.framebuffer);
    if (s_last.texture) gl.DeleteTextures(1, &s_last.texture);
    s_last.texture = gl_create_texture(GL_RGBA8, width, height, GL_RGBA, GL_UNSIGNED_BYTE);
    s_last.framebuffer = 0;
    gl_create_framebuffer(&s_last.framebuffer, s_last.texture, 0);
    s_last.width = width, s_last.height = height;
}

void present_save_last_frame() {
    if (!gl_has_context()) return;
    i32 w = 0, h = 0;
    gl_drawable_size(&w, &h);
    if (w < 1 || h < 1) return;
    present_ensure_last_frame_target(w, h);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_last.framebuffer);
    gl.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    PresentPathMemory& m = present_path_state();
    m.last_kind = 1;
    s_last.fixed_4_3 = false;
    s_last.linear = false;
}

void present_draw_texture_rect(GLuint texture, float tex_w, float tex_h, i32 src_x, i32 src_y, i32 src_w, i32 src_h,
                               bool linear, i32 vx, i32 vy, i32 vw, i32 vh, bool top_down, bool apply_gamma,
                               i32 scale) {
    if (!gl_has_context() || !gl_objects.present_program) return;
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.Viewport(vx, vy, vw, vh);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    const bool sized = src_w >= 1 && src_h >= 1 && vw >= 1 && vh >= 1;
    const bool area = scale >= 2 && sized &&
                      ((double)scale * src_w / vw > 1.25 || (double)scale * src_h / vh > 1.25);
    const bool filtered = linear || area;
    set_filter(filtered ? GL_LINEAR : GL_NEAREST);
    const PresentSettings& s = present_settings();
    const bool scanlines = top_down && s.scanlines && vh > 0 && src_h > 0;
    const GlPresentUniforms& u = present_use_program(area ? 3 : 0, false, scanlines, apply_gamma ? s.gamma : 1.0f);
    if (area) {
        gl.Uniform2f(u.tex_size, tex_w * (float)scale, tex_h * (float)scale);
        gl.Uniform2f(u.sharp_scale, (float)vw / (float)(scale * src_w), (float)vh / (float)(scale * src_h));
    }
    if (scanlines) {
        gl.Uniform1f(u.scanline_strength, s.scanline_strength);
        gl.Uniform1f(u.scanline_lines, tex_h);
        gl.Uniform1f(u.scanline_scale, (float)vh / (float)src_h);
    }
    // The rectangle's corners map to the viewport's edges. Filtered samples
    // keep half a texel inside the source so that nothing beside it bleeds
    // in; nearest samples take the source's true edges, so that an integer
    // magnification gives every source pixel a block of the same size (the
    // inset would stretch the picture by one texel).
    const float k = !filtered ? 0.0f : scale < 2 ? 0.5f : 0.5f / (float)scale;
    const float x0 = ((float)src_x + k) / tex_w, x1 = ((float)(src_x + src_w) - k) / tex_w;
    const float ya = ((float)src_y + k) / tex_h, yb = ((float)(src_y + src_h) - k) / tex_h;
    if (top_down) gl.Uniform4f(u.uv_rect, x0, ya, x1, yb);
    else gl.Uniform4f(u.uv_rect, x0, yb, x1, ya);   // window copies are stored bottom row first
    draw_triangle();
}

void present_draw_bezel(i32 window_w, i32 window_h, i32 rect_x, i32 rect_y, i32 rect_w, i32 rect_h) {
    const GLuint bezel = present_bezel_texture();
    if (window_w <= 0 || window_h <= 0 || !bezel || !gl_objects.present_program) return;
    if (rect_w >= window_w && rect_x <= 0 && rect_y <= 0 && rect_h >= window_h) return;
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_BLEND);
    gl.Viewport(0, 0, window_w, window_h);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, bezel);
    gl.Uniform4f(use_plain_program().uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    draw_triangle();
}

void present_draw_overlay(const u32* pixels, i32 width, i32 height, i32 draw_w, i32 draw_h, i32 x, i32 y,
                          i32 window_w, i32 window_h) {
    if (window_w <= 0 || window_h <= 0 || width <= 0 || height <= 0 || draw_w <= 0 || draw_h <= 0 || !pixels ||
        !gl_objects.present_program)
        return;
    if (!s_overlay) s_overlay = gl_create_texture(GL_RGBA8, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, s_overlay);
    if (width != s_overlay_w || height != s_overlay_h) {
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        s_overlay_w = width, s_overlay_h = height;
    } else {
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    }
    set_filter(GL_NEAREST);
    const i32 w = std::min(draw_w, window_w - x), h = std::min(draw_h, window_h - y);
    if (w <= 0 || h <= 0) return;
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_STENCIL_TEST);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_BLEND);
    gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    gl.Viewport(x, window_h - y - h, w, h);
    gl.Uniform4f(use_plain_program().uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    draw_triangle();
}

void present_path_release(bool with_context) {
    if (with_context && gl.DeleteTextures) {
        if (s_last.framebuffer) gl.DeleteFramebuffers(1, &s_last.framebuffer);
        if (s_last.texture) gl.DeleteTextures(1, &s_last.texture);
        if (s_overlay) gl.DeleteTextures(1, &s_overlay);
    }
    s_last = PresentLastFrame{};
    s_overlay = 0;
    s_overlay_w = s_overlay_h = 0;
    present_release_bezel(with_context);
    present_record_forget();
    present_forget_texture_storage();
}
