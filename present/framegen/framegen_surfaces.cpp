// The generation surfaces are made at the scale the renderer draws at now
// and made again when it changes; a failure leaves none and the next
// frame tries again.
#include "present/framegen/framegen_surfaces.h"

#include "present/framegen/framegen_control.h"
#include "present/framegen/framegen_plan.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/surfaces/gl_dynres.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/wide/gl_wide.h"

namespace {
FramegenTargets s_targets = {};

// Without a context the GL names are dropped undeleted, but the record is zeroed either way, so a
// second release deletes nothing.
void release(FramegenSurface* s) {
    if (gl_has_context()) {
        if (s->framebuffer) gl.DeleteFramebuffers(1, &s->framebuffer);
        if (s->depth_stencil) gl.DeleteRenderbuffers(1, &s->depth_stencil);
        if (s->texture) gl.DeleteTextures(1, &s->texture);
    }
    *s = FramegenSurface{};
}
}  // namespace

const FramegenTargets& framegen_targets() { return s_targets; }

i32 framegen_ensure_targets(i32 wide) {
    if (!gl_pipeline_ready() || !gl_has_context()) return 0;
    const i32 s = gl_scale.surface_scale > 0 ? gl_scale.surface_scale : 1;
    FramegenSurface& m = s_targets.main;
    // s is at least 1 and a released surface has scale 0, so an empty surface always differs and
    // gets made here.
    if (m.scale != s) {
        release(&m);
        if (!dynres_create_vram_surface(s, &m.texture, &m.depth_stencil, &m.framebuffer)) {
            // Scale stays 0 after a failure, which makes the next call try again.
            m = FramegenSurface{};
            return 0;
        }
        m.scale = s;
        m.width = 1024;
        framegen_clear_target(m.framebuffer);
    }
    if (!wide) return 1;
    FramegenSurface& w = s_targets.wide;
    const i32 W = gl_wide.width;
    // The wide surface also follows the width: going from 1200 to 1300 at the same scale makes it
    // anew.
    if (w.scale == s && w.width == W && w.framebuffer) return 1;
    release(&w);
    // A failure here returns 0 although the main surface stays made and is kept for the next call.
    if (W < 1 || !dynres_create_wide_surface(s, &w.texture, &w.depth_stencil, &w.framebuffer)) {
        w = FramegenSurface{};
        return 0;
    }
    w.scale = s;
    w.width = W;
    framegen_clear_target(w.framebuffer);
    return 1;
}

// Scissor and write masks limit what glClear touches, so all are opened first; they are left that
// way and framebuffer 0 is bound on return.
void framegen_clear_target(GLuint framebuffer) {
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.Disable(GL_SCISSOR_TEST);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.StencilMask(0xFF);
    gl.ClearStencil(0);
    gl.DepthMask(GL_TRUE);
    gl.ClearDepth(1.0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.Flush();
    framegen_plan_skip_cost_samples(2);
}

// Copies colour only, at equal size, so nothing is scaled. The scissor would clip the blit, hence
// it is turned off, and it stays off afterwards.
void framegen_blit_rect(GLuint source, GLuint destination, i32 sx, i32 sy, i32 dx, i32 dy, i32 width, i32 height) {
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, source);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, destination);
    gl.Disable(GL_SCISSOR_TEST);
    gl.BlitFramebuffer(sx, sy, sx + width, sy + height, dx, dy, dx + width, dy + height, GL_COLOR_BUFFER_BIT,
                       GL_NEAREST);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void framegen_release_surfaces() {
    release(&s_targets.main);
    release(&s_targets.wide);
}
