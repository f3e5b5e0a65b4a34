/*
 * Holds the renderer's scale state and creates and deletes the VRAM surfaces that depend on it.
 * gl_set_scale records a request, gl_surfaces_choose_scale turns it into scales once a context can
 * report its limits, and gl_surfaces_allocate builds the surfaces, lowering those scales when an
 * attempt fails. A nonzero allocated_scale marks live surfaces; releasing them resets it while the
 * request stays for a later start.
 */
#include "render_gl/surfaces/gl_surfaces.h"

#include <cstdio>
#include <new>

#include "gpu/sw/sw_backend.h"
#include "platform/switches.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/surfaces/gl_scale.h"

GlScaleState gl_scale;
GlSurfaces gl_surfaces;

void gl_set_scale(u32 scale) {
    gl_scale.requested_scale = gl_clamp_requested_scale((i32)scale);   // a negative request stores 1
    // Until start-up decides the scales, the request is what slot 2 answers.
    if (!gl_scale.allocated_scale) gl_scale.effective_scale = gl_scale.requested_scale;
    sw_set_scale(1);
}

u32 gl_get_scale() { return (u32)gl_scale.effective_scale; }

void gl_surfaces_choose_scale() {
    GlScaleState& s = gl_scale;
    // The outputs start at 0, so a query that fails and writes nothing is taken by gl_gpu_max_dim
    // as no limit.
    GLint texture = 0, renderbuffer = 0, viewport[2] = {0, 0};
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    gl.GetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    gl.GetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    gl_drain_errors();
    s.gpu_max_dim = gl_gpu_max_dim(texture, renderbuffer, viewport, runtime_switches.gl_max_dim.c_str());
    s.vram_budget_bytes = gl_parse_vram_budget(runtime_switches.gl_vram_budget_mb.c_str());
    const GlScaleChoice c = gl_choose_scale(s.requested_scale, s.gpu_max_dim, s.vram_budget_bytes,
                                            gl_parse_hires_window(runtime_switches.gl_hires_window.c_str()));
    gl_print_scale_choice(c, s.requested_scale, s.gpu_max_dim, s.vram_budget_bytes);
    s.hires_window_mode = c.window_mode;
    s.surface_scale = c.surface_scale;
    s.effective_scale = c.effective_scale;
    s.clamp_reasons = c.clamp_reasons;
    // gl_surfaces_allocate counts upward from here, so the count must restart with each new
    // decision.
    s.surface_retries = 0;
}

// A buffer that already exists is kept. The nothrow form turns an exhausted heap into a false
// result instead of an exception.
bool gl_surfaces_allocate_staging() {
    if (!gl_surfaces.upload_staging) gl_surfaces.upload_staging = new (std::nothrow) u8[GL_UPLOAD_STAGING_BYTES];
    return gl_surfaces.upload_staging != nullptr;
}

namespace {
void delete_framebuffer(GLuint* fbo) {
    if (*fbo) gl.DeleteFramebuffers(1, fbo);
    *fbo = 0;
}
void delete_texture(GLuint* texture) {
    if (*texture) gl.DeleteTextures(1, texture);
    *texture = 0;
}
void delete_renderbuffer(GLuint* rb) {
    if (*rb) gl.DeleteRenderbuffers(1, rb);
    *rb = 0;
}

// A 1x texture, backed at once by one written texel.
GLuint backed_texture(GLint internal_format, GLenum format, GLenum type) {
    const GLuint t = gl_create_texture(internal_format, 1024, 512, format, type);
    // Four bytes cover the one texel in both uses: RGBA8 reads four of them, R16UI two.
    const u32 zero = 0;
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, format, type, &zero);
    return t;
}

// Works on a half-made set, since a name of 0 is skipped and each deleted name becomes 0. The 1x
// textures stay, because a retry at a lower scale uses them again.
void drop_high_resolution() {
    GlSurfaces& g = gl_surfaces;
    delete_framebuffer(&g.vram_fbo);
    delete_framebuffer(&g.copy_scratch_fbo);
    delete_renderbuffer(&g.vram_depth_stencil);
    delete_texture(&g.vram_color_texture);
    delete_texture(&g.copy_scratch_texture);
    g.copy_scratch_width = g.copy_scratch_height = 0;
    gl_scale.allocated_scale = 0;
}

// The colour surface, the copy scratch and the depth-stencil at scale k.
bool allocate_at(i32 k, bool fail) {
    GlSurfaces& g = gl_surfaces;
    // Errors left by earlier calls would otherwise be blamed on this attempt and force a lower
    // scale for nothing.
    gl_drain_errors();
    g.vram_color_texture = gl_create_texture(GL_RGBA8, 1024 * k, 512 * k, GL_RGBA, GL_UNSIGNED_BYTE);
    // The scratch follows the VRAM size up to 2048 on a side: 2048x1024 at scale 2, 2048x1536 at 3
    // and 2048x2048 from 4 on. A larger copy must first ask gl_ensure_scratch_texture for room.
    g.copy_scratch_width = k >= 3 ? 2048 : 1024 * k;
    g.copy_scratch_height = k >= 4 ? 2048 : 512 * k;
    g.copy_scratch_texture =
        gl_create_texture(GL_RGBA8, g.copy_scratch_width, g.copy_scratch_height, GL_RGBA, GL_UNSIGNED_BYTE);
    gl.GenRenderbuffers(1, &g.vram_depth_stencil);
    gl.BindRenderbuffer(GL_RENDERBUFFER, g.vram_depth_stencil);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 1024 * k, 512 * k);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    // The drain stands first so that the error queue is emptied even when the failure is a forced
    // one.
    if (gl_drain_errors() || fail) return false;
    return gl_create_framebuffer(&g.vram_fbo, g.vram_color_texture, g.vram_depth_stencil) &&
           gl_create_framebuffer(&g.copy_scratch_fbo, g.copy_scratch_texture, 0) && !gl_drain_errors();
}
}  // namespace

// On false, what was made so far stays in gl_surfaces, and gl_surfaces_release with a context
// deletes it.
bool gl_surfaces_allocate(i32 fail_from_scale, bool incomplete_raw) {
    GlSurfaces& g = gl_surfaces;
    GlScaleState& s = gl_scale;
    g.vram_upload_texture = backed_texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    g.vram_raw_texture = backed_texture(GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    gl.Finish();
    // With surface_scale 4 and fail_from_scale 3, scales 4 and 3 are refused and 2 succeeds,
    // leaving surface and effective scale at 2 and surface_retries at 2. In window mode the loop
    // starts at 1, so the first failure is final and the window's effective scale is not lowered
    // here.
    for (i32 k = s.surface_scale;; --k) {
        if (allocate_at(k, fail_from_scale > 0 && k >= fail_from_scale)) break;
        drop_high_resolution();
        if (k < 2) return false;
        std::printf("corvane: GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx\n", 1024 * k, 512 * k, k,
                    k - 1);
        s.surface_scale = s.effective_scale = k - 1;
        ++s.surface_retries;
    }
    s.allocated_scale = s.surface_scale;
    if (!gl_create_framebuffer(&g.vram_raw_fbo, incomplete_raw ? 0 : g.vram_raw_texture, 0)) return false;
    if (s.hires_window_mode) {
        g.hires_copy_scratch_texture = gl_create_texture(GL_RGBA8, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE);
        g.hires_copy_scratch_width = g.hires_copy_scratch_height = 64;
        // Failure here is tolerated: names and sizes go back to 0 and start-up still succeeds.
        if (!gl_create_framebuffer(&g.hires_copy_scratch_fbo, g.hires_copy_scratch_texture, 0)) {
            delete_framebuffer(&g.hires_copy_scratch_fbo);
            delete_texture(&g.hires_copy_scratch_texture);
            g.hires_copy_scratch_width = g.hires_copy_scratch_height = 0;
        }
    }
    return true;
}

void gl_surfaces_release(bool with_context) {
    GlSurfaces& g = gl_surfaces;
    if (with_context) {
        drop_high_resolution();
        delete_framebuffer(&g.vram_raw_fbo);
        delete_framebuffer(&g.hires_copy_scratch_fbo);
        delete_texture(&g.vram_upload_texture);
        delete_texture(&g.vram_raw_texture);
        delete_texture(&g.hires_copy_scratch_texture);
    }
    // The buffer is freed before the reset below, which would lose its pointer. That reset also
    // clears the refusal flags, so a later run can print its refusals again.
    delete[] g.upload_staging;
    g = GlSurfaces{};
    gl_scale.allocated_scale = 0;
}
