/*
 * Sets the depth state around a batch's colour draw and repeats its vertices to write bloom marks
 * into the stencil. The caller runs begin before its blend and stencil set-up, the marking after
 * the colour draw, and end last with the program still bound, passing both the same mode.
 */
#include "render_gl/draw/gl_draw_passes.h"

#include "render_gl/context/gl_api.h"
#include "render_gl/draw/gl_pgxp.h"
#include "render_gl/gl_bloom_sources.h"

void gl_depth_begin(i32 mode, GLint zbias, i32 count) {
    if (mode == 1) {
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthFunc(GL_LEQUAL);
        gl.DepthMask(GL_TRUE);
        gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        gl.Disable(GL_BLEND);
        gl.Disable(GL_STENCIL_TEST);
        gl.Uniform1f(zbias, 0.0f);
        gl.DrawArrays(GL_TRIANGLES, 0, count);
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.DepthMask(GL_FALSE);
        // The colour passes are tested a little nearer than the depth just
        // written, so that a triangle passes over its own depth.
        gl.Uniform1f(zbias, gl_pgxp_env().tolerance);
    } else if (mode == 2) {
        // The test is enabled although it always passes, because GL writes no depth while it is
        // disabled.
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthFunc(GL_ALWAYS);
        gl.DepthMask(GL_TRUE);
        gl.Disable(GL_STENCIL_TEST);
        gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    }
}

void gl_depth_end(i32 mode, GLint zbias) {
    if (mode == 0) return;
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.DepthMask(GL_TRUE);
    gl.Disable(GL_DEPTH_TEST);
    if (mode == 1) gl.Uniform1f(zbias, 0.0f);
}

GlBloomPasses gl_bloom_passes(bool opaque, i32 bloom, bool wide_lines) {
    if (!opaque) return {false, true};
    if (bloom != 1) return {true, false};
    return {wide_lines, true};
}

bool gl_bloom_marks(i32 depth_mode) { return depth_mode != 2 && gl_bloom_marking(); }

void gl_bloom_draw(const GlBloomPasses& passes, GLint bcls, GLint zbias, GLenum primitive, i32 count) {
    gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    gl.Disable(GL_BLEND);
    gl.Enable(GL_STENCIL_TEST);
    gl.StencilMask(GL_STENCIL_BLOOM_BIT);
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    // Back at the pre-pass's bias, visible fragments meet their own depth again, which GL_LEQUAL
    // accepts.
    gl.Uniform1f(zbias, 0.0f);
    // Clear goes before mark: both cover the same vertices, so the reverse order would wipe the
    // new marks.
    if (passes.clear) {
        gl.StencilFunc(GL_ALWAYS, 0, 0xFF);
        gl.Uniform1i(bcls, 2);
        gl.DrawArrays(primitive, 0, count);
    }
    if (passes.mark) {
        gl.StencilFunc(GL_ALWAYS, (GLint)GL_STENCIL_BLOOM_BIT, 0xFF);
        gl.Uniform1i(bcls, 1);
        gl.DrawArrays(primitive, 0, count);
    }
    gl.Uniform1i(bcls, 0);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}
