// The console's per-pixel rules as GL state. Semi-transparency: mode 0
// averages through the constant colour on both sides, 1 adds, 2 subtracts
// the source from the destination, 3 adds a quarter of the source. The
// fragment's alpha, the mask bit, always replaces the stored one. Stencil
// bit 0 mirrors the stored mask bit for the check.
#include "render_gl/context/gl_api.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/gl_options.h"

float gl_blend_constant(i32 mode, bool accurate) {
    if (mode == 0) return accurate ? 128.0f / 255.0f : 0.5f;
    if (mode == 3) return accurate ? 64.0f / 255.0f : 0.25f;
    return 1.0f;
}

void gl_apply_blend(i32 blend) {
    if (blend < 0) {
        gl.Disable(GL_BLEND);
        return;
    }
    const i32 mode = blend & 3;
    gl.Enable(GL_BLEND);
    gl.BlendEquationSeparate(mode == 2 ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD, GL_FUNC_ADD);
    const float k = gl_blend_constant(mode, gl_accurate_blending());
    gl.BlendColor(k, k, k, k);
    switch (mode) {
    case 0: gl.BlendFuncSeparate(GL_CONSTANT_COLOR, GL_CONSTANT_COLOR, GL_ONE, GL_ZERO); break;
    case 3: gl.BlendFuncSeparate(GL_CONSTANT_COLOR, GL_ONE, GL_ONE, GL_ZERO); break;
    default: gl.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO); break;
    }
}

// With the check on a pixel passes only while its mirror bit is 0, and a
// set-mask draw turns the bit on; without the check the bit becomes the
// set-mask flag.
void gl_apply_mask_stencil(bool set_mask, bool check_mask) {
    gl.Enable(GL_STENCIL_TEST);
    gl.StencilMask(1);
    if (check_mask) {
        gl.StencilFunc(GL_EQUAL, 0, 1);
        gl.StencilOp(GL_KEEP, GL_KEEP, set_mask ? GL_INVERT : GL_KEEP);
    } else {
        gl.StencilFunc(GL_ALWAYS, set_mask ? 1 : 0, 1);
        gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

void gl_reset_draw_state() {
    gl.Disable(GL_BLEND);
    gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    gl.StencilMask(0xFF);
    gl.Disable(GL_STENCIL_TEST);
    gl.Disable(GL_SCISSOR_TEST);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    gl.BindVertexArray(0);
    gl.UseProgram(0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}
