// The blend present: the previous and the newest capture mixed by the blend
// program into the output rectangle, then the shared end of a present (log
// line, post effects, overlays, shots, swap).
#include "present/blend/blend_internal.h"
#include "present/blend/present_blend.h"
#include "present/path/present_fit.h"
#include "present/path/present_path.h"
#include "present/path/present_path_internal.h"
#include "present/settings/present_settings.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/surfaces/gl_dynres.h"

#include <SDL.h>

namespace {
// Filters are stored in the texture, and the same history textures serve linear and nearest
// captures, so both are set again at each present. The texture unit passed last stays active.
void bind_capture(GLenum unit, GLuint texture, GLint filter) {
    gl.ActiveTexture(unit);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}
}  // namespace

i32 present_blend(GLuint prev_texture, GLuint curr_texture, float alpha, i32 mode) {
    const BlendState& b = blend_state();
    if (!gl_pipeline_ready() || !gl_has_context() || !b.enabled || b.sources < 1) return 0;
    const u64 t0 = SDL_GetPerformanceCounter();
    // Taken before drawing so that the swap time added during this present can be separated from
    // its other work below.
    const u64 swaps0 = gl_dynres_present_timing().swap_ticks;
    i32 W = 0, H = 0;
    gl_drawable_size(&W, &H);
    const PresentSettings& s = present_settings();
    i32 rx = 0, ry = 0, rw = 0, rh = 0;
    // Uses the aspect recorded with the last capture, as the picture being shown was sized for it.
    present_fit_rect(W, H, b.last_fixed_4_3 ? 4 : s.aspect_num, b.last_fixed_4_3 ? 3 : s.aspect_den, &rx, &ry, &rw,
                     &rh);
    // A 1440 x 1080 rectangle at x = 240 in a 1920 x 1080 window leaves strips at the sides, so
    // covers is false.
    const bool covers = rx <= 0 && ry <= 0 && rw >= W && rh >= H;
    present_begin_window(W, H, !covers);
    present_draw_bezel(W, H, rx, ry, rw, rh);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.Viewport(rx, ry, rw, rh);

    const GLint filter = b.last_linear ? GL_LINEAR : GL_NEAREST;
    bind_capture(GL_TEXTURE0, prev_texture, filter);
    bind_capture(GL_TEXTURE1, curr_texture, filter);
    const GlBlendUniforms& u = gl_objects.blend_u;
    gl.UseProgram(gl_objects.blend_program);
    // Sampler uniforms take unit numbers: 0 and 1 match the units bound above.
    gl.Uniform1i(u.prev, 0);
    gl.Uniform1i(u.curr, 1);
    gl.Uniform1f(u.alpha, alpha);
    gl.Uniform1i(u.blend_mode, mode);
    gl.Uniform1f(u.gamma, s.gamma);
    gl.Uniform4f(u.uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    // Counts the lines of the scaled source, not of the capture, which may be smaller. With 960
    // source lines and rh = 1080, scanline_scale is 1.125 output pixels per line.
    const i32 lines = b.source_height;
    const bool scanlines = s.scanlines && rh > 0 && lines > 0;
    gl.Uniform1i(u.scanline, scanlines ? 1 : 0);
    if (scanlines) {
        gl.Uniform1f(u.scanline_strength, s.scanline_strength);
        gl.Uniform1f(u.scanline_lines, (float)lines);
        gl.Uniform1f(u.scanline_scale, (float)rh / (float)lines);
    }
    gl.BindVertexArray(gl_objects.present_vao);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    gl.BindVertexArray(0);
    gl.UseProgram(0);
    // bind_capture left unit 1 active; later code that binds a texture without choosing a unit
    // would otherwise change that one.
    gl.ActiveTexture(GL_TEXTURE0);

    present_record(PRESENT_PATH_BLEND, 0, 0, b.image_width, b.image_height, rx, ry, rw, rh);
    present_finish();
    ++blend_state().blend_presents;
    // The host counts a frame's extra presents apart from its work; the
    // swap is counted as a swap.
    const u64 elapsed = SDL_GetPerformanceCounter() - t0;
    // With 900 ticks elapsed and 700 of them in the swap, 200 count as blend work. The comparison
    // below keeps the unsigned difference from wrapping when the swap is the larger.
    const u64 swap = gl_dynres_present_timing().swap_ticks - swaps0;
    gl_dynres_add_blend_present(elapsed > swap ? elapsed - swap : 0);
    return 1;
}
