/*
 * Draws rectangles of a source texture into the VRAM surface, keeping stencil bit 0 equal to the
 * mask bit written. One begin sets the GL state that the other calls rely on; each rectangle then
 * replaces the vertex buffer's contents, so its passes are drawn before the next is streamed.
 * Begin enables the scissor test but sets no box, which is left to the caller.
 */
#include "render_gl/vram/gl_copy_pass.h"

#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/surfaces/gl_surfaces.h"

void gl_copy_pass_begin(GLuint source, i32 maskset, i32 div, i32 offset_x, i32 offset_y) {
    const GlObjects& o = gl_objects;
    const i32 s = gl_scale.surface_scale;
    gl.BindFramebuffer(GL_FRAMEBUFFER, gl_surfaces.vram_fbo);
    gl.Viewport(0, 0, 1024 * s, 512 * s);
    gl.Enable(GL_SCISSOR_TEST);
    gl.Disable(GL_BLEND);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.UseProgram(o.copy_program);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, source);
    gl.Uniform1i(o.copy_u.src, 0);
    gl.Uniform1i(o.copy_u.maskset, maskset);
    gl.Uniform2i(o.copy_u.src_div, div, div);
    gl.Uniform2i(o.copy_u.src_off, offset_x, offset_y);
    gl.BindVertexArray(o.position_vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, o.position_vbo);
    gl.Enable(GL_STENCIL_TEST);
    // Stencil writes reach bit 0 alone, so INVERT flips nothing else.
    gl.StencilMask(1);
}

void gl_copy_pass_rect(i32 x0, i32 y0, i32 x1, i32 y1) {
    const float a = (float)x0, b = (float)y0, c = (float)x1, d = (float)y1;
    const float quad[12] = {a, b, c, b, a, d, c, b, a, d, c, d};
    gl.BufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
}

void gl_copy_pass_draw(i32 pass) { gl_copy_pass_draw_with(gl_objects.copy_u, pass); }

void gl_copy_pass_draw_with(const GlCopyUniforms& u, i32 pass) {
    gl.Uniform1i(u.stp_pass, pass);
    gl.DrawArrays(GL_TRIANGLES, 0, 6);
}

void gl_copy_pass_mask_draws(const GlCopyUniforms& u, bool check, bool set) {
    for (i32 pass = 1; pass <= 2; ++pass) {
        if (check) {
            gl.StencilFunc(GL_EQUAL, 0, 1);
            // REPLACE would store the test's reference, 0; inverting a bit known to be 0 gives 1.
            gl.StencilOp(GL_KEEP, GL_KEEP, pass == 1 && !set ? GL_KEEP : GL_INVERT);
        } else {
            // The reference is the bit to store: 0 in pass 1 without `set`, otherwise 1.
            gl.StencilFunc(GL_ALWAYS, pass == 2 || set ? 1 : 0, 1);
            gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        }
        gl_copy_pass_draw_with(u, pass);
    }
}

void gl_copy_pass_end() { gl_reset_draw_state(); }
