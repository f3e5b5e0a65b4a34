/*
 * Rebuilds stencil bit 0 from the alpha already stored in a framebuffer. Colour is first blitted
 * to a scratch texture, then a triangle drawn back over the framebuffer samples that copy and sets
 * the bit. Drawing code grows a stale rectangle and clears a validity flag; the rebuild uses the
 * flag to decide whether to run and, above scale 1, the rectangle to decide where. Both are plain
 * file-level state, without locking.
 */
#include "render_gl/draw/gl_mask_stencil.h"

#include <algorithm>

#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/vram/gl_scratch.h"
#include "render_gl/wide/gl_wide.h"
#include "render_gl/window/gl_window_tiles.h"

namespace {
bool s_valid = true;
VramRect s_stale{};   // drawn at high resolution since the last rebuild

constexpr i32 STENCIL_TILE = 2048;

// The stencil pass over the bound framebuffer's scissored area: bit 0
// cleared, then set wherever the scratch texel (at the fragment position
// plus `off`) carries the mask bit.
void stencil_pass(i32 off_x, i32 off_y) {
    const GlObjects& o = gl_objects;
    gl.Disable(GL_BLEND);
    gl.Enable(GL_STENCIL_TEST);
    // The write mask also governs the clear below, so the other stencil bits keep their values.
    gl.StencilMask(1);
    gl.ClearStencil(0);
    gl.Clear(GL_STENCIL_BUFFER_BIT);
    gl.StencilFunc(GL_ALWAYS, 1, 1);
    // The test passes for each fragment the program keeps, and REPLACE writes the reference value
    // 1; discarded fragments keep the cleared 0.
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    // Alpha is the source of the mirror, so this pass must not write colour.
    gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    gl.UseProgram(o.stencil_program);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, gl_surfaces.copy_scratch_texture);
    gl.Uniform1i(o.stencil_u.src, 0);
    gl.Uniform2i(o.stencil_u.off, off_x, off_y);
    gl.BindVertexArray(o.empty_vao);
    // No vertex attributes are bound: the program has to derive its three positions from the
    // vertex index.
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void end_pass() {
    // A uniform stays with its program, so the last tile's offset would otherwise carry over into
    // a later use.
    gl.Uniform2i(gl_objects.stencil_u.off, 0, 0);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    gl_reset_draw_state();
}

void blit_to_scratch(GLuint framebuffer, i32 x, i32 y, i32 w, i32 h) {
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_surfaces.copy_scratch_fbo);
    // The copy is needed because sampling a texture while drawing into it is undefined in OpenGL.
    gl.BlitFramebuffer(x, y, x + w, y + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}
}  // namespace

bool gl_mask_mirror_valid() { return s_valid; }
void gl_mask_mirror_invalidate() { s_valid = false; }

void gl_mask_stencil_note_drawn(i32 x0, i32 y0, i32 x1, i32 y1) { gl_vram_rect_include(&s_stale, x0, y0, x1, y1); }

void gl_mask_stencil_mark_all() { gl_vram_rect_include(&s_stale, 0, 0, 1023, 511); }

void gl_mask_stencil_reset() {
    s_valid = true;
    s_stale = VramRect{};
}

void gl_stencil_from_mask_full(GLuint framebuffer, i32 w, i32 h) {
    if (w <= 0 || h <= 0) return;
    GlSurfaces& g = gl_surfaces;
    // No GPU-limit check: the surface itself was allowed at this size.
    if (w > g.copy_scratch_width || h > g.copy_scratch_height) {
        // Each side only grows: a 1024 x 512 scratch asked for 800 x 600 becomes 1024 x 600.
        g.copy_scratch_width = std::max(w, g.copy_scratch_width);
        g.copy_scratch_height = std::max(h, g.copy_scratch_height);
        gl.BindTexture(GL_TEXTURE_2D, g.copy_scratch_texture);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, g.copy_scratch_width, g.copy_scratch_height, 0, GL_RGBA,
                      GL_UNSIGNED_BYTE, nullptr);
        gl.BindTexture(GL_TEXTURE_2D, 0);
    }
    blit_to_scratch(framebuffer, 0, 0, w, h);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.Viewport(0, 0, w, h);
    gl.Disable(GL_SCISSOR_TEST);
    stencil_pass(0, 0);
    end_pass();
}

std::vector<GlStencilTile> gl_stencil_tiles(i32 width, i32 height, i32 x, i32 y, i32 w, i32 h) {
    std::vector<GlStencilTile> tiles;
    const i32 x0 = std::max(x, 0), y0 = std::max(y, 0);
    const i32 x1 = std::min(x + w, width), y1 = std::min(y + h, height);
    // A clipped width of 5000 gives columns of 2048, 2048 and 904. A rectangle wholly outside the
    // framebuffer gives no tiles.
    for (i32 ty = y0; ty < y1; ty += STENCIL_TILE)
        for (i32 tx = x0; tx < x1; tx += STENCIL_TILE)
            tiles.push_back({tx, ty, std::min(STENCIL_TILE, x1 - tx), std::min(STENCIL_TILE, y1 - ty)});
    return tiles;
}

void gl_stencil_from_mask(GLuint framebuffer, i32 width, i32 height, i32 x, i32 y, i32 w, i32 h) {
    const std::vector<GlStencilTile> tiles = gl_stencil_tiles(width, height, x, y, w, h);
    if (tiles.empty()) return;
    GlSurfaces& g = gl_surfaces;
    // The first tile is at least as large as the others, since only the last column and row are
    // cut short, so its size serves for the whole loop.
    if (!gl_ensure_scratch_texture(g.copy_scratch_texture, &g.copy_scratch_width, &g.copy_scratch_height,
                                   tiles[0].w, tiles[0].h, "copy/stencil scratch", &g.copy_scratch_refused))
        return;
    for (const GlStencilTile& t : tiles) {
        blit_to_scratch(framebuffer, t.x, t.y, t.w, t.h);
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.Viewport(0, 0, width, height);
        gl.Enable(GL_SCISSOR_TEST);
        // The clear in the pass obeys the scissor; without it each tile would wipe the bits set by
        // the tiles before it.
        gl.Scissor(t.x, t.y, t.w, t.h);
        // The tile's texels start at the scratch origin, so a fragment at t.x + 5 must read column
        // 5.
        stencil_pass(-t.x, -t.y);
    }
    end_pass();
}

void present_rebuild_mask_stencil() {
    if (s_valid || !gl_pipeline_ready()) return;
    // Queued draws may still have alpha to write, so they go out before alpha is read.
    gl_flush_batches();
    gl_flush_wide_queue();
    const i32 s = gl_scale.surface_scale;
    if (gl_scale.effective_scale <= 1) {
        gl_stencil_from_mask_full(gl_surfaces.vram_fbo, 1024 * s, 512 * s);
    } else if (s_stale.valid) {
        // The stale corners are inclusive, hence the + 1: columns 10 to 19 at scale 4 become x 40,
        // width 40.
        gl_stencil_from_mask(gl_surfaces.vram_fbo, 1024 * s, 512 * s, s_stale.x0 * s, s_stale.y0 * s,
                             (s_stale.x1 - s_stale.x0 + 1) * s, (s_stale.y1 - s_stale.y0 + 1) * s);
        gl_window_rebuild_stencil(s_stale.x0, s_stale.y0, s_stale.x1, s_stale.y1);
    }
    s_stale.valid = 0;
    gl_wide_rebuild_mask_stencil(gl_scale.effective_scale <= 1);
    s_valid = true;
}
