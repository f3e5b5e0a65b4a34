// Fills, CPU uploads and copies carried into the high-resolution window
// tiles, so that the displayed columns at E follow everything the 1x
// surface receives.
#include <algorithm>
#include <vector>

#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/vram/gl_copy_pass.h"
#include "render_gl/vram/gl_scratch.h"
#include "render_gl/wide/gl_wide.h"
#include "render_gl/window/gl_window_tiles.h"

namespace {
// The tile bound at E with the wide copy program reading `source` on unit
// 0 at tile pixel p / div + offset.
void begin_tile_pass(const GlWindowTile& t, GLuint source, i32 maskset, i32 div, i32 off_x, i32 off_y) {
    const GlObjects& o = gl_objects;
    const i32 e = gl_scale.effective_scale;
    gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    gl.Viewport(0, 0, (t.x1 - t.x0) * e, 512 * e);
    // Scissoring is switched on without a rectangle, so each caller sets one with scissor() before
    // it draws.
    gl.Enable(GL_SCISSOR_TEST);
    gl.Disable(GL_BLEND);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.UseProgram(o.wide_copy_program);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, source);
    const GlCopyUniforms& u = o.wide_copy_u;
    gl.Uniform1i(u.src, 0);
    gl.Uniform1i(u.maskset, maskset);
    gl.Uniform2i(u.src_div, div, div);
    gl.Uniform2i(u.src_off, off_x, off_y);
    gl.Uniform1f(u.shift, o.shift_effective);
    // Positions are given in VRAM columns, so the shader gets minus the tile's left edge and half
    // its width to place them inside the tile.
    gl.Uniform1f(u.xoff, (float)-t.x0);
    gl.Uniform1f(u.xhalf, (float)(t.x1 - t.x0) * 0.5f);
    gl.BindVertexArray(o.position_vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, o.position_vbo);
    gl.Enable(GL_STENCIL_TEST);
    // Only stencil bit 0, which mirrors the mask bit, can change in these draws.
    gl.StencilMask(1);
}

// Turns a half-open VRAM rectangle, already clipped to the tile's columns, into tile pixels. Only
// x is shifted, because a tile starts at row 0. In tile [128,448) at E = 4, columns [128,200)
// become x 0, width 288.
void scissor(const GlWindowTile& t, i32 x0, i32 y0, i32 x1, i32 y1) {
    const i32 e = gl_scale.effective_scale;
    gl.Scissor((x0 - t.x0) * e, y0 * e, (x1 - x0) * e, (y1 - y0) * e);
}
}  // namespace

void gl_fill_hires_windows(i32 x, i32 y, i32 w, i32 h, float r, float g, float b) {
    if (!gl_window_has_tiles() || w <= 0 || h <= 0) return;
    // Draws still queued were issued before the fill and must land first, or they would later
    // paint over it.
    gl_flush_wide_queue();
    const i32 e = gl_scale.effective_scale;
    gl.ClearColor(r, g, b, 0.0f);
    gl.ClearStencil(0);
    // glClear obeys the stencil and colour write masks, so both are opened fully; a mask left by
    // an earlier pass would keep old values in the tile.
    gl.StencilMask(0xFF);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    for (i32 i = 0; i < gl_window.count; ++i) {
        const GlWindowTile& t = gl_window.tiles[i];
        const i32 a = std::max(x, t.x0), c = std::min(x + w, t.x1);
        // The fill misses this tile, and a negative scissor width would be a GL error.
        if (a >= c) continue;
        gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
        gl.Viewport(0, 0, (t.x1 - t.x0) * e, 512 * e);
        gl.Enable(GL_SCISSOR_TEST);
        scissor(t, a, y, c, y + h);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    gl.Disable(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void gl_upload_hires_windows(const VramRect* rects, i32 count) {
    if (!gl_window_has_tiles() || count <= 0) return;
    gl_flush_wide_queue();
    const i32 e = gl_scale.effective_scale;
    for (i32 i = 0; i < gl_window.count; ++i) {
        const GlWindowTile& t = gl_window.tiles[i];
        bool begun = false;
        for (i32 k = 0; k < count; ++k) {
            const VramRect& r = rects[k];
            // The rectangles are inclusive and the tiles half-open, hence the + 1 on the right and
            // bottom edges.
            const i32 a = std::max(r.x0, t.x0), c = std::min(r.x1 + 1, t.x1);
            if (a >= c) continue;
            // The pass is set up at the first rectangle that meets the tile, so untouched tiles
            // cost no state changes. Dividing by E and adding t.x0 makes all E x E pixels of a
            // VRAM pixel read the same upload texel: at E = 4 in a tile from 128, pixels 8 to 11
            // read column 130.
            if (!begun) begin_tile_pass(t, gl_surfaces.vram_upload_texture, 0, e, t.x0, 0);
            begun = true;
            gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            scissor(t, a, r.y0, c, r.y1 + 1);
            gl_copy_pass_rect(a, r.y0, c, r.y1 + 1);
            // A draw has one stencil reference, so the two mask-bit values take a draw each: pass
            // 1 stamps 0 and pass 2 stamps 1.
            for (i32 pass = 1; pass <= 2; ++pass) {
                gl.StencilFunc(GL_ALWAYS, pass - 1, 1);
                gl_copy_pass_draw_with(gl_objects.wide_copy_u, pass);
            }
        }
        if (begun) gl_copy_pass_end();
    }
}

void gl_copy_hires_windows(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h) {
    if (!gl_window_has_tiles() || w <= 0 || h <= 0) return;
    gl_flush_wide_queue();
    const i32 e = gl_scale.effective_scale;
    // The destination columns the tiles cover, as one span.
    i32 lo = dx + w, hi = dx;
    // The span starts inverted (lo at the right end, hi at the left), so it stays empty when no
    // tile meets the destination. It may also bridge gaps between tiles; the per-tile clipping
    // below skips those.
    for (i32 i = 0; i < gl_window.count; ++i) {
        const GlWindowTile& t = gl_window.tiles[i];
        const i32 a = std::max(dx, t.x0), b = std::min(dx + w, t.x1);
        if (a < b) lo = std::min(lo, a), hi = std::max(hi, b);
    }
    if (lo >= hi) return;
    const i32 limit = gl_scale.gpu_max_dim;
    // The scratch texture may not exceed the GPU limit, so wide copies go in strips: a limit of
    // 4096 at E = 8 gives 512 columns. The minimum of 1 keeps the divisions below valid, and an
    // unknown limit (0) means a single strip.
    const i32 strip = limit > 0 ? std::max(limit / e, 1) : hi - lo;
    // Strips run so that no strip overwrites source columns a later one still has to read. Copying
    // 600 columns from 0 to 100 in strips of 512 draws [188,700) first, then [100,188) from
    // [0,88). Going left to right, the last strip would read columns [512,600) after they had been
    // overwritten.
    const bool right_to_left = sx < dx;
    GlSurfaces& g = gl_surfaces;
    const bool check = gl_draw.check_mask != 0, set = gl_draw.set_mask != 0;
    std::vector<u8> gathered;
    for (i32 n = 0; n < (hi - lo + strip - 1) / strip; ++n) {
        const i32 c0 = right_to_left ? std::max(hi - (n + 1) * strip, lo) : lo + n * strip;
        const i32 c1 = right_to_left ? hi - n * strip : std::min(c0 + strip, hi);
        const i32 sc0 = c0 - dx + sx;
        // One flag per column of the strip: 1 once its source is in the scratch at E. If the
        // scratch is refused they all stay 0, and the whole strip is drawn from the 1x copy
        // scratch.
        gathered.assign((size_t)(c1 - c0), 0);
        // The source columns held at E are gathered from their tiles.
        if (gl_ensure_scratch_texture(g.hires_copy_scratch_texture, &g.hires_copy_scratch_width,
                                      &g.hires_copy_scratch_height, (c1 - c0) * e, h * e,
                                      "high-resolution copy scratch", &g.hires_copy_scratch_refused)) {
            // Blits are clipped by the scissor, and the previous strip's draws leave their own
            // rectangle behind.
            gl.Disable(GL_SCISSOR_TEST);
            gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g.hires_copy_scratch_fbo);
            for (i32 i = 0; i < gl_window.count; ++i) {
                const GlWindowTile& t = gl_window.tiles[i];
                const i32 a = std::max(sc0, t.x0), b = std::min(sc0 + (c1 - c0), t.x1);
                if (a >= b) continue;
                gl.BindFramebuffer(GL_READ_FRAMEBUFFER, t.framebuffer);
                // Source and target have the same size, so pixels move unscaled, with source
                // column sc0 and row sy landing at the scratch origin. Going through the scratch
                // also keeps a tile from being read and drawn to at once when source and
                // destination overlap.
                gl.BlitFramebuffer((a - t.x0) * e, sy * e, (b - t.x0) * e, (sy + h) * e, (a - sc0) * e, 0,
                                   (b - sc0) * e, h * e, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                std::fill(gathered.begin() + (a - sc0), gathered.begin() + (b - sc0), (u8)1);
            }
            gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        }
        for (i32 i = 0; i < gl_window.count; ++i) {
            const GlWindowTile& t = gl_window.tiles[i];
            const i32 a = std::max(c0, t.x0), b = std::min(c1, t.x1);
            if (a >= b) continue;
            // Runs of columns from the 1x scratch first, then the gathered ones.
            for (u8 from_tiles = 0; from_tiles <= 1; ++from_tiles) {
                // The two sources differ in scale and origin. The gathered scratch is at E and
                // starts at strip column c0, so it is read pixel for pixel; the 1x scratch starts
                // at the copy's own left column, so tile pixels are divided by E and offset from
                // dx.
                if (from_tiles)
                    begin_tile_pass(t, g.hires_copy_scratch_texture, set, 1, (t.x0 - c0) * e, -dy * e);
                else
                    begin_tile_pass(t, g.copy_scratch_texture, set, e, t.x0 - dx, -dy);
                for (i32 x = a; x < b;) {
                    if (gathered[(size_t)(x - c0)] != from_tiles) {
                        ++x;
                        continue;
                    }
                    // Neighbouring columns with the same source merge into one rectangle. If
                    // [128,192) is flagged 0 and [192,256) is flagged 1, each round draws a single
                    // rectangle.
                    i32 end = x;
                    while (end < b && gathered[(size_t)(end - c0)] == from_tiles) ++end;
                    scissor(t, x, dy, end, dy + h);
                    gl_copy_pass_rect(x, dy, end, dy + h);
                    gl_copy_pass_mask_draws(gl_objects.wide_copy_u, check, set);
                    x = end;
                }
                gl_copy_pass_end();
            }
        }
    }
}
