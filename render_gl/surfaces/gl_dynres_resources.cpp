// The level switch's GL resources: its three texel-mapping programs, the
// 1x texture that holds one texel per console pixel between the old and
// the new surface, new VRAM surfaces at a level, and the rescale pass.
#include <cstdio>

#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/surfaces/gl_dynres.h"
#include "render_gl/surfaces/gl_dynres_internal.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/surfaces/gl_scale.h"
#include "render_gl/vram/gl_coherence.h"

GlDynres gl_dynres = {0, 0, -1};
GlDynresResources gl_dynres_res;

namespace {
i32 s_fail_from_level = 0;

// The top-left texel of each block of u_s x u_s.
const char k_fs_downsample[] = R"(#version 330 core
out vec4 o_color;
uniform sampler2D u_hr;
uniform int u_s;
void main() { o_color = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_s, 0); }
)";

// Each 1x texel repeated over a block of u_s x u_s.
const char k_fs_upsample[] = R"(#version 330 core
out vec4 o_color;
uniform sampler2D u_src;
uniform int u_s;
void main() { o_color = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_s, 0); }
)";

// Every console pixel's block of old x old texels mapped nearest onto its
// block of new x new.
const char k_fs_rescale[] = R"(#version 330 core
out vec4 o_color;
uniform sampler2D u_src;
uniform int u_old;
uniform int u_new;
uniform ivec2 u_off;
uniform ivec2 u_src_off;
void main() {
    ivec2 d = ivec2(gl_FragCoord.xy) - u_off;
    ivec2 b = d / u_new;
    ivec2 r = d - b * u_new;
    o_color = texelFetch(u_src, u_src_off + b * u_old + (r * u_old) / u_new, 0);
}
)";

// Zeroing the name lets a second call do nothing, and the function pointer is tested because the
// GL table may not be loaded.
void delete_program(GLuint* p) {
    if (*p && gl.DeleteProgram) gl.DeleteProgram(*p);
    *p = 0;
}

GLuint link(const char* fragment) { return gl_link_program(k_vs_fullscreen_switch, fragment, false); }
}  // namespace

// The switch's own copy of the full-screen triangle, so that the room does
// not reach into the context room's shader list.
const char k_vs_fullscreen_switch[] = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

i32 dynres_init_resources() {
    GlDynresResources& r = gl_dynres_res;
    // A program that already linked is kept, so a call after a partial failure links only the
    // missing ones. The uniform locations below are looked up again on every successful pass,
    // which costs little and keeps them matched to the programs.
    if (!r.downsample_program) r.downsample_program = link(k_fs_downsample);
    if (!r.upsample_program) r.upsample_program = link(k_fs_upsample);
    if (!r.rescale_program) r.rescale_program = link(k_fs_rescale);
    if (!r.downsample_program || !r.upsample_program || !r.rescale_program) return 0;
    r.down_hr = gl.GetUniformLocation(r.downsample_program, "u_hr");
    r.down_s = gl.GetUniformLocation(r.downsample_program, "u_s");
    r.up_src = gl.GetUniformLocation(r.upsample_program, "u_src");
    r.up_s = gl.GetUniformLocation(r.upsample_program, "u_s");
    r.re_src = gl.GetUniformLocation(r.rescale_program, "u_src");
    r.re_old = gl.GetUniformLocation(r.rescale_program, "u_old");
    r.re_new = gl.GetUniformLocation(r.rescale_program, "u_new");
    r.re_off = gl.GetUniformLocation(r.rescale_program, "u_off");
    r.re_src_off = gl.GetUniformLocation(r.rescale_program, "u_src_off");
    // The framebuffer name stands for the pair: texture and framebuffer are made together, and on
    // failure both are deleted and zeroed so that the next call tries again.
    if (!r.onex_framebuffer) {
        r.onex_texture = gl_create_texture(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
        if (!gl_create_framebuffer(&r.onex_framebuffer, r.onex_texture, 0)) {
            gl.DeleteFramebuffers(1, &r.onex_framebuffer);
            gl.DeleteTextures(1, &r.onex_texture);
            r.onex_framebuffer = r.onex_texture = 0;
            return 0;
        }
        gl.BindFramebuffer(GL_FRAMEBUFFER, r.onex_framebuffer);
        // Scissor and colour mask both limit glClear, so they are opened first; otherwise state
        // left by earlier drawing could keep parts of the new texture undefined.
        gl.Disable(GL_SCISSOR_TEST);
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    return 1;
}

// Leaves the level count alone unless every condition holds. A start-up scale of 1 is turned away
// because there would be no lower level to step to.
void gl_dynres_startup() {
    GlScaleState& s = gl_scale;
    if (!gl_dynres.enabled || !gl_has_context() || s.hires_window_mode || gl_coherence.dual_raster ||
        s.surface_scale <= 1)
        return;
    if (dynres_init_resources()) {
        // A nonzero count is what opens dynres_switch_level, which refuses every request while it
        // is 0. It is set only once the resources exist, since the switch uses them without
        // checking.
        s.dynres_levels = s.surface_scale;
        std::printf("corvane: GL dynamic resolution: levels 1x..%dx (surfaces allocated at the level, ceiling %dx)\n",
                    s.dynres_levels, s.dynres_levels);
    } else {
        std::printf("corvane: GL dynamic resolution unavailable (step resources failed); the scale stays %dx\n",
                    s.surface_scale);
    }
}

void gl_dynres_release(bool with_context) {
    GlDynresResources& r = gl_dynres_res;
    // Without a context no GL call may be made, so the names are only dropped below.
    if (with_context) {
        delete_program(&r.downsample_program);
        delete_program(&r.upsample_program);
        delete_program(&r.rescale_program);
        if (r.onex_framebuffer) gl.DeleteFramebuffers(1, &r.onex_framebuffer);
        if (r.onex_texture) gl.DeleteTextures(1, &r.onex_texture);
    }
    r = GlDynresResources{};
    gl_scale.dynres_levels = 0;
    gl_dynres.pending = 0;
    // Back to -1, so the first real switch after a restart reads the timing setting again. The
    // enabled flag is not touched, and a later start-up still sees the request.
    gl_dynres.timing = -1;
    gl_dynres_reset_counters();
}

// Builds the new surface entirely beside the current one. dynres_switch_level installs it only
// after a 1, so a failure here leaves the old surface in use.
i32 dynres_create_vram_surface(i32 level, GLuint* texture, GLuint* renderbuffer, GLuint* framebuffer) {
    *texture = *renderbuffer = *framebuffer = 0;
    // Errors left by earlier calls are cleared first, so that the checks below speak only for this
    // allocation.
    gl_drain_errors();
    bool ok = !gl_dynres_allocation_fails(level);
    if (ok) {
        *texture = gl_create_texture(GL_RGBA8, 1024 * level, 512 * level, GL_RGBA, GL_UNSIGNED_BYTE);
        gl.GenRenderbuffers(1, renderbuffer);
        gl.BindRenderbuffer(GL_RENDERBUFFER, *renderbuffer);
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 1024 * level, 512 * level);
        gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
        // Running out of memory shows up as a GL error rather than a return value, so the errors
        // are read before a framebuffer is built on the storage.
        ok = !gl_drain_errors() && gl_create_framebuffer(framebuffer, *texture, *renderbuffer);
    }
    if (ok) {
        // The colour is left alone: the reseed overwrites all of it.
        gl.BindFramebuffer(GL_FRAMEBUFFER, *framebuffer);
        gl.Disable(GL_SCISSOR_TEST);
        // glClear obeys the stencil write mask, so all eight bits are opened or some would keep
        // undefined values.
        gl.StencilMask(0xFF);
        gl.ClearStencil(0);
        gl.ClearDepth(1.0);
        gl.Clear(GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        ok = !gl_drain_errors();
    }
    if (ok) return 1;
    // Each name is tested because the failure may have come before anything was made, as when the
    // test seam refuses the level.
    if (*framebuffer) gl.DeleteFramebuffers(1, framebuffer);
    if (*renderbuffer) gl.DeleteRenderbuffers(1, renderbuffer);
    if (*texture) gl.DeleteTextures(1, texture);
    *texture = *renderbuffer = *framebuffer = 0;
    return 0;
}

// The caller sets its uniforms between this and gl_dynres_end_pass, because glUniform acts on the
// current program. Scissor, blending and stencil test are left off afterwards; nothing restores
// them.
void gl_dynres_begin_pass(GLuint framebuffer, i32 x, i32 y, i32 w, i32 h, GLuint program, GLuint source) {
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // With scissor off, the viewport alone bounds what is written: the oversized triangle is
    // clipped to it.
    gl.Viewport(x, y, w, h);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_BLEND);
    gl.Disable(GL_STENCIL_TEST);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.UseProgram(program);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, source);
}

void gl_dynres_end_pass() {
    // The core profile draws nothing without a vertex array bound, even though the shader takes
    // its corners from gl_VertexID and reads no attributes.
    gl.BindVertexArray(gl_objects.empty_vao);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    gl.BindVertexArray(0);
    gl.UseProgram(0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void dynres_rescale_rect(GLuint source, i32 source_x, i32 source_y, i32 old_level, GLuint target_fbo, i32 x, i32 y,
                         i32 w, i32 h, i32 new_level) {
    const GlDynresResources& r = gl_dynres_res;
    gl_dynres_begin_pass(target_fbo, x * new_level, y * new_level, w * new_level, h * new_level, r.rescale_program,
                         source);
    gl.Uniform1i(r.re_src, 0);
    gl.Uniform1i(r.re_old, old_level);
    gl.Uniform1i(r.re_new, new_level);
    // gl_FragCoord counts from the framebuffer's corner, not the viewport's, so the shader
    // subtracts this offset. From level 2 to 3 with x = 10, fragments 30, 31 and 32 become 0, 1
    // and 2 and read old texels 0, 0 and 1; fragment 33 starts the next pixel at old texel 2.
    gl.Uniform2i(r.re_off, x * new_level, y * new_level);
    // Already in old-level texels, so not multiplied here: after a first rectangle 320 wide at
    // level 2, the second starts at 640 in the scratch.
    gl.Uniform2i(r.re_src_off, source_x, source_y);
    gl_dynres_end_pass();
}

void gl_dynres_set_fail_from_level(i32 level) { s_fail_from_level = level; }
bool gl_dynres_allocation_fails(i32 level) { return s_fail_from_level > 0 && level >= s_fail_from_level; }
