// Fill and copy on the GPU copy: the fill cleared piecewise where it wraps
// at the VRAM edges, the copy blitted through the scratch surface and drawn
// back in two passes that apply the mask bits through the stencil mirror.
#include <algorithm>

#include "gpu/sw/sw_backend.h"
#include "render_gl/vram/gl_software_draw.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/gl_options.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/vram/gl_copy_pass.h"
#include "render_gl/vram/gl_scratch.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/vram/gl_vram_ops.h"

namespace {
void fill_piece(i32 x, i32 y, i32 w, i32 h) {
    if (w <= 0 || h <= 0) return;
    const i32 s = gl_scale.surface_scale;
    gl.Scissor(x * s, y * s, w * s, h * s);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl_note_gpu_drawn(x, y, x + w - 1, y + h - 1);
}

}  // namespace

void gl_fill_rect(i32 x, i32 y, i32 w, i32 h, u16 color) {
    gl_make_coherent();
    if (gl_software_draws()) gl_software_draw([&] { sw_fill_rect(x, y, w, h, color); });
    if (!gl_pipeline_ready() || w < 1 || h < 1) return;
    gl_flush_batches();
    gl_upload_cpu_writes();
    const float k = gl_accurate_blending() ? 8.0f / 255.0f : 1.0f / 31.0f;
    gl.ClearColor((float)(color & 31) * k, (float)((color >> 5) & 31) * k, (float)((color >> 10) & 31) * k, 0.0f);
    gl.ClearStencil(0);
    gl.StencilMask(0xFF);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const i32 s = gl_scale.surface_scale;
    gl.BindFramebuffer(GL_FRAMEBUFFER, gl_surfaces.vram_fbo);
    gl.Viewport(0, 0, 1024 * s, 512 * s);
    gl.Enable(GL_SCISSOR_TEST);
    const i32 x0 = x & 1023, y0 = y & 511;
    w = std::min(w, 1024), h = std::min(h, 512);
    const i32 right = std::min(w, 1024 - x0), bottom = std::min(h, 512 - y0);
    fill_piece(x0, y0, right, bottom);
    fill_piece(0, y0, w - right, bottom);
    fill_piece(x0, 0, right, h - bottom);
    fill_piece(0, 0, w - right, h - bottom);
    gl.Disable(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void gl_copy_rect(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h) {
    gl_make_coherent();
    if (gl_software_draws()) gl_software_draw([&] { sw_copy_rect(sx, sy, dx, dy, w, h); });
    if (!gl_pipeline_ready() || w < 1 || h < 1) return;
    gl_flush_batches();
    gl_upload_cpu_writes();
    sx = std::max(sx, 0), sy = std::max(sy, 0), dx = std::max(dx, 0), dy = std::max(dy, 0);
    w = std::min({w, 1024 - sx, 1024 - dx});
    h = std::min({h, 512 - sy, 512 - dy});
    const i32 s = gl_scale.surface_scale;
    GlSurfaces& g = gl_surfaces;
    if (w <= 0 || h <= 0 ||
        !gl_ensure_scratch_texture(g.copy_scratch_texture, &g.copy_scratch_width, &g.copy_scratch_height, w * s, h * s,
                                   "copy/stencil scratch", &g.copy_scratch_refused))
        return;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g.vram_fbo);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g.copy_scratch_fbo);
    gl.BlitFramebuffer(sx * s, sy * s, (sx + w) * s, (sy + h) * s, 0, 0, w * s, h * s, GL_COLOR_BUFFER_BIT,
                       GL_NEAREST);
    gl_copy_pass_begin(g.copy_scratch_texture, gl_draw.set_mask, 1, -s * dx, -s * dy);
    gl.Scissor(dx * s, dy * s, w * s, h * s);
    gl_copy_pass_rect(dx, dy, dx + w, dy + h);
    const bool check = gl_draw.check_mask, set = gl_draw.set_mask;
    for (i32 pass = 1; pass <= 2; ++pass) {
        // Pass 1 carries the source texels whose mask bit is clear, pass 2
        // those whose bit is set; stencil bit 0 follows the written mask bit.
        if (check) {
            gl.StencilFunc(GL_EQUAL, 0, 1);
            gl.StencilOp(GL_KEEP, GL_KEEP, pass == 1 && !set ? GL_KEEP : GL_INVERT);
        } else {
            gl.StencilFunc(GL_ALWAYS, pass == 2 || set ? 1 : 0, 1);
            gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        }
        gl_copy_pass_draw(pass);
    }
    gl_copy_pass_end();
    gl_note_gpu_drawn(dx, dy, dx + w - 1, dy + h - 1);
}
