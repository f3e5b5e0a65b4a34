#include "render_gl/draw/gl_color_batcher.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>

#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/draw/gl_line_geometry.h"
#include "render_gl/draw/gl_mask_stencil.h"
#include "render_gl/draw/gl_pgxp.h"
#include "render_gl/gl_options.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/wide/gl_wide.h"

namespace {
// A vertex without a triangle setup: its colour is interpolated.
ColorVertex vertex(float x, float y, u16 c, float code, float k) {
    return {x, y, (float)(c & 31) * k, (float)((c >> 5) & 31) * k, (float)((c >> 10) & 31) * k, code,
            {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}};
}

// A line's vertex: besides its own colour it carries both integer end
// points and colours (tri_c[2] = -1 marks a line), from which the program
// steps the colour along the major axis as the software walk does.
ColorVertex line_vertex(float x, float y, u16 c, const i32* xs, const i32* ys, const u16* ends, float code,
                        float k) {
    ColorVertex v = vertex(x, y, c, code, k);
    for (i32 j = 0; j < 2; ++j) {
        v.tri_x[j] = (float)xs[j];
        v.tri_y[j] = (float)ys[j];
        v.tri_c[j] = (float)(ends[j] & 0x7FFF);
    }
    v.tri_c[2] = -1.0f;
    return v;
}

// One run of a line's pixels, [x0, x1] x [y0, y1], as two triangles whose
// corners lie on pixel edges: exactly those pixels' centres are inside.
void batch_line_run(i32 x0, i32 y0, i32 x1, i32 y1, const i32* xs, const i32* ys, const u16* ends,
                    const GlColorKey& key, float code, float k) {
    const float l = (float)x0, t = (float)y0, r = (float)(x1 + 1), b = (float)(y1 + 1);
    const float corner[6][2] = {{l, t}, {r, t}, {l, b}, {l, b}, {r, t}, {r, b}};
    ColorVertex v[6];
    for (i32 i = 0; i < 6; ++i) v[i] = line_vertex(corner[i][0], corner[i][1], ends[0], xs, ys, ends, code, k);
    gl_color_batch_append(GL_SHAPE_WIDE_LINE, key, v, 6);
}

// At the console's scale a line lights exactly the pixels of the console's
// walk (both ends drawn), sent as runs along its major axis. A GL line
// would leave its end pixels to the driver's rule, which differs between
// drivers.
void batch_line_pixels(const i32* xs, const i32* ys, const u16* ends, const GlColorKey& key, float code,
                       float k) {
    const i32 dx = std::abs(xs[1] - xs[0]), dy = std::abs(ys[1] - ys[0]);
    const i32 sx = xs[1] < xs[0] ? -1 : 1, sy = ys[1] < ys[0] ? -1 : 1;
    const i32 n = std::max(dx, dy);
    i32 err = dx - dy, x = xs[0], y = ys[0];
    i32 run_x0 = x, run_y0 = y, run_x1 = x, run_y1 = y;
    for (i32 step = 0; step < n; ++step) {
        const i32 e2 = 2 * err;
        const bool step_y = e2 <= dx, step_x = e2 >= -dy;
        if (step_y) err += dx, y += sy;
        if (step_x) err -= dy, x += sx;
        // The run goes on while the walk stays in its row (or column).
        if (dx >= dy ? y == run_y0 : x == run_x0) {
            run_x0 = std::min(run_x0, x), run_x1 = std::max(run_x1, x);
            run_y0 = std::min(run_y0, y), run_y1 = std::max(run_y1, y);
            continue;
        }
        batch_line_run(run_x0, run_y0, run_x1, run_y1, xs, ys, ends, key, code, k);
        run_x0 = run_x1 = x, run_y0 = run_y1 = y;
    }
    batch_line_run(run_x0, run_y0, run_x1, run_y1, xs, ys, ends, key, code, k);
}

void batch_line(const i32* xs, const i32* ys, const u16* c, bool shaded, const GlColorKey& key, float code,
                float k) {
    const u16 ends[2] = {c[0], shaded ? c[1] : c[0]};
    if (gl_scale.effective_scale < 2 && key.wide_class == 0) {
        batch_line_pixels(xs, ys, ends, key, code, k);
        return;
    }
    if (gl_scale.effective_scale >= 2 && key.wide_class == 0) {
        GlLineCorner q[6];
        gl_widen_line(xs[0], ys[0], xs[1], ys[1], q);
        ColorVertex v[6];
        for (i32 i = 0; i < 6; ++i) v[i] = line_vertex(q[i].x, q[i].y, ends[q[i].end], xs, ys, ends, code, k);
        gl_color_batch_append(GL_SHAPE_WIDE_LINE, key, v, 6);
        return;
    }
    // No side surface exists to take a batch of thin lines: each is drawn
    // at once, one pixel wide at the surface scale of 1.
    const ColorVertex v[2] = {line_vertex((float)xs[0], (float)ys[0], ends[0], xs, ys, ends, code, k),
                              line_vertex((float)xs[1], (float)ys[1], ends[1], xs, ys, ends, code, k)};
    GlColorKey line = key;
    line.lines = true;
    gl_color_draw_immediate(line, v, 2);
}
}  // namespace

void gl_note_primitive_drawn(i32 x_min, i32 y_min, i32 x_max, i32 y_max) {
    if (gl_synthetic_drawing()) return;
    const GlDrawState& d = gl_draw;
    const i32 x0 = std::max({x_min, d.area_left, 0}), y0 = std::max({y_min, d.area_top, 0});
    const i32 x1 = std::min({x_max, d.area_right, 1023}), y1 = std::min({y_max, d.area_bottom, 511});
    const bool drawn = x0 <= x1 && y0 <= y1;
    GlCoherence& c = gl_coherence;
    if (drawn) {
        gl_vram_rect_include(&c.raw_stale_rect, x0, y0, x1, y1);
        if (gl_scale.effective_scale > 1) gl_mask_stencil_note_drawn(x0, y0, x1, y1);
    }
    if (!gl_cpu_authoritative()) {
        if (drawn) gl_vram_rect_include(&c.readback_rect, x0, y0, x1, y1);
        c.gpu_newer = true;
    }
    if (drawn) gl_mark_tiles(x0, y0, x1, y1);
}

void gl_batch_color_polygon(GlPrimKind kind, const i32* xs, const i32* ys, const u16* colors, i32 count, i32 blend,
                            bool shaded) {
    gl_flush_textured_batch();
    gl_upload_cpu_writes();
    // Precise vertices may sit up to a pixel right of and below their integers.
    const bool precise = kind == GL_PRIM_TRIANGLES && gl_draw.precise_valid;
    gl_note_primitive_drawn(*std::min_element(xs, xs + count), *std::min_element(ys, ys + count),
                            *std::max_element(xs, xs + count) + precise, *std::max_element(ys, ys + count) + precise);
    // Precise data first: a depth-tested triangle may need the depth buffer
    // cleared before it joins a batch.
    const GlPreciseTriangle p = kind == GL_PRIM_TRIANGLES ? gl_precise_begin(blend < 0) : GlPreciseTriangle{};
    const GlColorKey key = {blend, gl_draw.set_mask, gl_wide_class(true), p.tested ? 1 : 0, p.bloom, false};
    const bool dither = shaded && gl_draw.dither && gl_dithering_mode() != 0;
    const float code = (gl_draw.set_mask ? 1.0f : 0.0f) + (dither ? GL_CODE_DITHER : 0.0f);
    const float k = gl_accurate_blending() ? 8.0f / 255.0f : 1.0f / 31.0f;
    if (kind == GL_PRIM_LINES) {
        batch_line(xs, ys, colors, shaded, key, code, k);
        return;
    }
    ColorVertex v[3];
    for (i32 i = 0; i < 3; ++i) {
        v[i] = precise ? vertex(gl_draw.precise[2 * i], gl_draw.precise[2 * i + 1], colors[i], code, k)
                       : vertex((float)xs[i], (float)ys[i], colors[i], code, k);
        // The integer corners the software rasteriser steps its colours from.
        for (i32 j = 0; j < 3; ++j) {
            v[i].tri_x[j] = (float)xs[j];
            v[i].tri_y[j] = (float)ys[j];
            v[i].tri_c[j] = (float)(colors[j] & 0x7FFF);
        }
    }
    float sz[3] = {gl_draw.depths[0], gl_draw.depths[1], gl_draw.depths[2]};
    if (p.tested) {
        GlSeamTriangle t{};
        t.attrs = 3;
        for (i32 i = 0; i < 3; ++i) {
            t.x[i] = v[i].x, t.y[i] = v[i].y, t.sz[i] = sz[i];
            t.attr[i][0] = v[i].r, t.attr[i][1] = v[i].g, t.attr[i][2] = v[i].b;
        }
        gl_precise_widen(p, &t);
        for (i32 i = 0; i < 3; ++i) {
            v[i].x = t.x[i], v[i].y = t.y[i], sz[i] = t.sz[i];
            v[i].r = t.attr[i][0], v[i].g = t.attr[i][1], v[i].b = t.attr[i][2];
        }
    }
    // The mask bit rides in the code's lowest bit: the depth goes in whole.
    for (i32 i = 0; i < 3; ++i) v[i].a += 2.0f * std::round(gl_depth_code(p, sz[i]));
    const float lx[3] = {v[0].x, v[1].x, v[2].x}, ly[3] = {v[0].y, v[1].y, v[2].y};
    gl_tri_log_triangle('G', p.tested, blend, p.coded, lx, ly, gl_draw.depths);
    gl_color_batch_append(GL_SHAPE_TRIANGLE, key, v, 3);
}
