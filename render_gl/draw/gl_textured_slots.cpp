// The textured draw slots of the "opengl" table: textured triangles and
// sprites go to the textured batcher. Under the software-draw condition the
// software rasteriser draws the primitive into the CPU copy too (after the
// batcher in the HD-texture mode, whose replacement lookup must see VRAM
// as it was before the primitive); without a pipeline that is all.
#include "gpu/sw/sw_backend.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/draw/gl_textured_batcher.h"
#include "render_gl/hd/gl_hd_textures.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/vram/gl_software_draw.h"
#include "render_gl/vram/gl_vram_ops.h"

namespace {
// Runs `software` before the batcher (or after it in the HD-texture mode)
// when the software-draw condition holds; `batch` only with a pipeline.
template <typename Software, typename Batch>
void textured_draw(Software software, Batch batch) {
    gl_make_coherent();
    const bool sw = gl_software_draws();
    // Without a pipeline the software draw is all there is, whatever the mode.
    const bool after = gl_hd_texture_mode() != 0 && gl_pipeline_ready();
    if (sw && !after) gl_software_draw(software);
    if (!gl_pipeline_ready()) return;
    batch();
    if (sw && after) gl_software_draw(software);
}

void texture_colors(float* c) {
    const GlDrawState& d = gl_draw;
    for (i32 i = 0; i < 3; ++i) {
        c[3 * i] = (float)d.color_r / 255.0f;
        c[3 * i + 1] = (float)d.color_g / 255.0f;
        c[3 * i + 2] = (float)d.color_b / 255.0f;
    }
}
}  // namespace

void gl_draw_textured_triangle(i32 x0, i32 y0, u32 u0, u32 v0, i32 x1, i32 y1, u32 u1, u32 v1, i32 x2, i32 y2,
                               u32 u2, u32 v2, u32 clut_x, u32 clut_y, u32 texpage) {
    textured_draw([&] { sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                                                  texpage); },
                  [&] {
                      const i32 xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
                      const i32 us[3] = {(i32)u0, (i32)u1, (i32)u2}, vs[3] = {(i32)v0, (i32)v1, (i32)v2};
                      float c[9];
                      texture_colors(c);
                      gl_batch_textured_polygon(xs, ys, us, vs, c, texpage, clut_x, clut_y, gl_draw.color_raw != 0,
                                                gl_blend_value(), nullptr);
                  });
    gl_clear_primitive_data();
}

void gl_draw_textured_shaded_triangle(i32 x0, i32 y0, u32 u0, u32 v0, u32 c0, i32 x1, i32 y1, u32 u1, u32 v1,
                                      u32 c1, i32 x2, i32 y2, u32 u2, u32 v2, u32 c2, u32 clut_x, u32 clut_y,
                                      u32 texpage, bool raw) {
    textured_draw([&] { sw_draw_textured_shaded_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2,
                                                         clut_x, clut_y, texpage, raw); },
                  [&] {
                      const i32 xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
                      const i32 us[3] = {(i32)u0, (i32)u1, (i32)u2}, vs[3] = {(i32)v0, (i32)v1, (i32)v2};
                      const u32 cs[3] = {c0, c1, c2};
                      float c[9];
                      for (i32 i = 0; i < 9; ++i) c[i] = (float)((cs[i / 3] >> (8 * (i % 3))) & 0xFF) / 255.0f;
                      gl_draw.shaded = 1;
                      gl_batch_textured_polygon(xs, ys, us, vs, c, texpage, clut_x, clut_y, raw, gl_blend_value(),
                                                nullptr);
                      gl_draw.shaded = 0;
                  });
    gl_clear_primitive_data();
}

void gl_draw_textured_rect(i32 x, i32 y, i32 w, i32 h, u32 u, u32 v, u32 clut_x, u32 clut_y, u32 texpage) {
    textured_draw([&] { sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage); },
                  [&] {
                      gl_batch_textured_rect(x, y, w, h, (i32)u, (i32)v, (i32)u + w, (i32)v + h, clut_x, clut_y,
                                             texpage, gl_blend_value());
                  });
}

void gl_draw_scaled_textured_rect(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1, i32 v1, u32 clut_x,
                                  u32 clut_y, u32 texpage) {
    textured_draw([&] { sw_draw_scaled_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage); },
                  [&] { gl_batch_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage, gl_blend_value()); });
}
