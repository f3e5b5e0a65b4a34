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
#include "render_gl/draw/gl_pgxp.h"
#include "render_gl/gl_options.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/vram/gl_copy_pass.h"
#include "render_gl/vram/gl_scratch.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/vram/gl_vram_ops.h"
#include "render_gl/window/gl_window_tiles.h"

namespace {
// A rectangle in 1x VRAM pixels; a width or height of 0 or less means that there is no such piece.
struct FillPiece {
    i32 x, y, w, h;
};

// Relies on the caller having bound the framebuffer, set the clear values, opened the write masks
// and enabled the scissor test; without that test the clear would cover the whole surface.
void fill_piece(const FillPiece& p) {
    if (p.w <= 0 || p.h <= 0) return;
    const i32 s = gl_scale.surface_scale;
    gl.Scissor(p.x * s, p.y * s, p.w * s, p.h * s);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl_note_gpu_drawn(p.x, p.y, p.x + p.w - 1, p.y + p.h - 1);
}

}  // namespace

// The CPU copy is filled first, when the software rasteriser draws, and that happens even if the
// pipeline is not ready and the GPU part is skipped.
void gl_fill_rect(i32 x, i32 y, i32 w, i32 h, u16 color) {
    gl_depth_mark_stale(GL_DEPTH_FILL);
    gl_make_coherent();
    if (gl_software_draws()) gl_software_draw([&] { sw_fill_rect(x, y, w, h, color); });
    if (!gl_pipeline_ready() || w < 1 || h < 1) return;
    // Batched primitives and queued CPU writes came before the fill, so they must reach the
    // surface first or they would later cover it.
    gl_flush_batches();
    gl_upload_cpu_writes();
    // The factor decides what a full channel becomes: 31 gives 248/255 with accurate blending and
    // 1.0 without.
    const float k = gl_accurate_blending() ? 8.0f / 255.0f : 1.0f / 31.0f;
    const float r = (float)(color & 31) * k, g = (float)((color >> 5) & 31) * k, b = (float)((color >> 10) & 31) * k;
    gl.ClearColor(r, g, b, 0.0f);
    gl.ClearStencil(0);
    // A clear obeys the write masks, so masks left narrowed by an earlier draw would leave old
    // stencil or colour bits behind.
    gl.StencilMask(0xFF);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const i32 s = gl_scale.surface_scale;
    gl.BindFramebuffer(GL_FRAMEBUFFER, gl_surfaces.vram_fbo);
    gl.Viewport(0, 0, 1024 * s, 512 * s);
    gl.Enable(GL_SCISSOR_TEST);
    const i32 x0 = x & 1023, y0 = y & 511;
    w = std::min(w, 1024), h = std::min(h, 512);
    // With x 1000 and w 100, right is 24 and the other 76 columns go to the pieces starting at
    // column 0. Without a wrap those pieces get size 0 and are skipped.
    const i32 right = std::min(w, 1024 - x0), bottom = std::min(h, 512 - y0);
    const FillPiece pieces[4] = {
        {x0, y0, right, bottom}, {0, y0, w - right, bottom}, {x0, 0, right, h - bottom}, {0, 0, w - right, h - bottom}};
    for (const FillPiece& p : pieces) fill_piece(p);
    gl.Disable(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    for (const FillPiece& p : pieces)
        if (p.w > 0 && p.h > 0) gl_fill_hires_windows(p.x, p.y, p.w, p.h, r, g, b);
}

void gl_copy_rect(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h) {
    gl_make_coherent();
    if (gl_software_draws()) gl_software_draw([&] { sw_copy_rect(sx, sy, dx, dy, w, h); });
    if (!gl_pipeline_ready() || w < 1 || h < 1) return;
    gl_flush_batches();
    gl_upload_cpu_writes();
    sx = std::max(sx, 0), sy = std::max(sy, 0), dx = std::max(dx, 0), dy = std::max(dy, 0);
    // One size serves both rectangles, so it is cut to what fits at source and destination: sx
    // 1000, dx 0 and w 100 leave 24 columns.
    w = std::min({w, 1024 - sx, 1024 - dx});
    h = std::min({h, 512 - sy, 512 - dy});
    const i32 s = gl_scale.surface_scale;
    GlSurfaces& g = gl_surfaces;
    if (w <= 0 || h <= 0 ||
        !gl_ensure_scratch_texture(g.copy_scratch_texture, &g.copy_scratch_width, &g.copy_scratch_height, w * s, h * s,
                                   "copy/stencil scratch", &g.copy_scratch_refused))
        return;
    // The copy goes through the scratch because source and destination may overlap, and a blit
    // between overlapping areas of one surface is undefined.
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g.vram_fbo);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g.copy_scratch_fbo);
    gl.BlitFramebuffer(sx * s, sy * s, (sx + w) * s, (sy + h) * s, 0, 0, w * s, h * s, GL_COLOR_BUFFER_BIT,
                       GL_NEAREST);
    // The source now sits at the scratch's origin, so the offsets bring the destination corner dx
    // * s, dy * s back to 0, 0.
    gl_copy_pass_begin(g.copy_scratch_texture, gl_draw.set_mask, 1, -s * dx, -s * dy);
    gl.Scissor(dx * s, dy * s, w * s, h * s);
    gl_copy_pass_rect(dx, dy, dx + w, dy + h);
    gl_copy_pass_mask_draws(gl_objects.copy_u, gl_draw.check_mask != 0, gl_draw.set_mask != 0);
    gl_copy_pass_end();
    gl_copy_hires_windows(sx, sy, dx, dy, w, h);
    gl_note_gpu_drawn(dx, dy, dx + w - 1, dy + h - 1);
}
