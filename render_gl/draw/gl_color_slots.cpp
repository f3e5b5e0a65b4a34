// The untextured draw slots of the "opengl" table: flat and shaded
// triangles, flat rectangles and lines go to the colour batcher. Under the
// software-draw condition (pipeline not ready, dual raster, a 24-bit
// display) the software rasteriser draws the primitive into the CPU copy
// too; without a pipeline that is all.
#include "gpu/sw/sw_backend.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_color_batcher.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/vram/gl_vram_ops.h"
#include "render_gl/wide/gl_wide.h"

namespace {
void triangle(const i32* xs, const i32* ys, const u16* colors, bool shaded) {
    if (gl_pipeline_ready()) gl_batch_color_polygon(GL_PRIM_TRIANGLES, xs, ys, colors, 3, gl_blend_value(), shaded);
    gl_clear_primitive_data();
}

void line(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1, bool shaded) {
    const i32 xs[2] = {x0, x1}, ys[2] = {y0, y1};
    const u16 colors[2] = {c0, c1};
    if (gl_pipeline_ready()) gl_batch_color_polygon(GL_PRIM_LINES, xs, ys, colors, 2, gl_blend_value(), shaded);
    gl_clear_primitive_data();
}
}  // namespace

void gl_draw_flat_triangle(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2, u16 color) {
    gl_make_coherent();
    if (gl_software_draws()) sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, color);
    const i32 xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const u16 colors[3] = {color, color, color};
    triangle(xs, ys, colors, false);
}

void gl_draw_shaded_triangle(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1, i32 x2, i32 y2, u16 c2) {
    gl_make_coherent();
    if (gl_software_draws()) sw_draw_shaded_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    const i32 xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const u16 colors[3] = {c0, c1, c2};
    triangle(xs, ys, colors, true);
}

// Two triangles sharing the diagonal; the fill rule draws each pixel once.
void gl_draw_flat_rect(i32 x, i32 y, i32 w, i32 h, u16 color) {
    gl_make_coherent();
    if (gl_software_draws()) sw_draw_flat_rect(x, y, w, h, color);
    if (!gl_pipeline_ready() || w < 1 || h < 1) return;
    const u16 colors[3] = {color, color, color};
    const i32 xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h};
    const i32 xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h};
    if (!gl_wide_full_width_rect(x, w)) {
        gl_batch_color_polygon(GL_PRIM_TRIANGLES, xa, ya, colors, 3, gl_blend_value(), false);
        gl_batch_color_polygon(GL_PRIM_TRIANGLES, xb, yb, colors, 3, gl_blend_value(), false);
        return;
    }
    // Across the whole wide surface: drawn into VRAM alone first, then once
    // over the full width of the target.
    gl_flush_color_batch();
    gl_wide.full_width_drawing = true;
    gl_batch_color_polygon(GL_PRIM_TRIANGLES, xa, ya, colors, 3, gl_blend_value(), false);
    gl_batch_color_polygon(GL_PRIM_TRIANGLES, xb, yb, colors, 3, gl_blend_value(), false);
    gl_flush_color_batch();
    gl_wide.full_width_drawing = false;
    gl_wide_draw_full_width_rect(y, h, color, gl_blend_value());
}

void gl_draw_flat_line(i32 x0, i32 y0, i32 x1, i32 y1, u16 color) {
    gl_make_coherent();
    if (gl_software_draws()) sw_draw_flat_line(x0, y0, x1, y1, color);
    line(x0, y0, color, x1, y1, color, false);
}

void gl_draw_shaded_line(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1) {
    gl_make_coherent();
    if (gl_software_draws()) sw_draw_shaded_line(x0, y0, c0, x1, y1, c1);
    line(x0, y0, c0, x1, y1, c1, true);
}
