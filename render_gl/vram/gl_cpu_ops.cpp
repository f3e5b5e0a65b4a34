// The slots that read or write single pixels and blocks of the CPU copy,
// the display reads, and the textured draws, which the software rasteriser
// makes on the current CPU copy until the textured draw path exists.
#include <algorithm>

#include "gpu/sw/sw_backend.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/vram/gl_vram_ops.h"

void gl_poke(i32 x, i32 y, u16 pixel) {
    gl_make_coherent();
    // The software poke wraps the position; the queued pixel is the one it wrote.
    x &= 1023, y &= 511;
    if (gl_pipeline_ready()) gl_read_back_vram();
    sw_poke(x, y, pixel);
    gl_queue_cpu_write_rect(x, y, x, y);
}

void gl_oversize_upload(i32 x, i32 y, i32 w, i32 h, const u16* pixels) {
    gl_make_coherent();
    if (gl_pipeline_ready()) gl_read_back_vram();
    sw_oversize_upload(x, y, w, h, pixels);
    if (w <= 0 || h <= 0 || !pixels) return;
    if (!gl_coherence.display_24bit) {
        gl_queue_cpu_write_block(x, y, w, h);
        return;
    }
    // A display frame of a 24-bit display stays out of the GPU copy.
    const GlDisplayArea d = gl_display_area();
    const i32 bx = x & 1023, by = y & 511;
    const bool overlaps = bx < d.x + d.w24 && d.x < bx + w && by < d.y + d.h && d.y < by + h;
    const bool frame = (w > 256 || h > 256) && overlaps &&
                       ((h >= d.h - 8 && h <= d.h + 16 && w >= 3 * d.w24 / 4) || (s64)w * h >= (s64)d.w24 * d.h / 2);
    if (!frame) {
        gl_queue_cpu_write_block(x, y, w, h);
        return;
    }
    if (w > 1023 && h > 511) {
        gl_coherence.region_24bit.valid = 0;
        gl_queue_cpu_write_block(x, y, w, h);
    }
    gl_note_24bit_display_region();
}

u16 gl_vram_read(i32 x, i32 y) {
    gl_make_coherent();
    gl_read_back_vram();
    return sw_vram_read(x, y);
}

void gl_vram_transfer_out(i32 x, i32 y, i32 w, i32 h, u16* out) {
    gl_make_coherent();
    gl_read_back_vram();
    sw_vram_transfer_out(x, y, w, h, out);
}

i32 gl_render_display(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h) {
    gl_make_coherent();
    gl_read_back_vram();
    return sw_render_display(out, stride, x, y, w, h);
}

i32 gl_render_display_hires(void* out, i32 stride, i32 x, i32 y, i32 w, i32 h) {
    gl_make_coherent();
    gl_read_back_vram();
    return sw_render_display_hires(out, stride, x, y, w, h);
}

namespace {
// Before a draw: the CPU copy current (the draw reads textures and masks
// from it). False when the pipeline is not ready: the draw is the
// software rasteriser's alone.
bool begin_draw() {
    gl_make_coherent();
    if (!gl_pipeline_ready()) return false;
    gl_read_back_vram();
    return true;
}

// After a draw: its bounding box inside the drawing area goes to the GPU.
void end_draw(i32 x_min, i32 y_min, i32 x_max, i32 y_max) {
    i32 left = 0, top = 0, right = 0, bottom = 0;
    sw_get_draw_area(&left, &top, &right, &bottom);
    gl_queue_cpu_write_rect(std::max(x_min, left), std::max(y_min, top), std::min(x_max, right), std::min(y_max, bottom));
}

void end_triangle(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2) {
    end_draw(std::min({x0, x1, x2}), std::min({y0, y1, y2}), std::max({x0, x1, x2}), std::max({y0, y1, y2}));
}
}  // namespace

void gl_draw_textured_triangle(i32 x0, i32 y0, u32 u0, u32 v0, i32 x1, i32 y1, u32 u1, u32 v1, i32 x2, i32 y2,
                               u32 u2, u32 v2, u32 clut_x, u32 clut_y, u32 texpage) {
    const bool ready = begin_draw();
    sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    if (ready) end_triangle(x0, y0, x1, y1, x2, y2);
    gl_clear_primitive_data();
}

void gl_draw_textured_shaded_triangle(i32 x0, i32 y0, u32 u0, u32 v0, u32 c0, i32 x1, i32 y1, u32 u1, u32 v1,
                                      u32 c1, i32 x2, i32 y2, u32 u2, u32 v2, u32 c2, u32 clut_x, u32 clut_y,
                                      u32 texpage, bool raw) {
    const bool ready = begin_draw();
    sw_draw_textured_shaded_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                     texpage, raw);
    if (ready) end_triangle(x0, y0, x1, y1, x2, y2);
    gl_clear_primitive_data();
}

void gl_draw_textured_rect(i32 x, i32 y, i32 w, i32 h, u32 u, u32 v, u32 clut_x, u32 clut_y, u32 texpage) {
    const bool ready = begin_draw();
    sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
    if (ready && w > 0 && h > 0) end_draw(x, y, x + w - 1, y + h - 1);
}

void gl_draw_scaled_textured_rect(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1, i32 v1, u32 clut_x,
                                  u32 clut_y, u32 texpage) {
    const bool ready = begin_draw();
    sw_draw_scaled_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    if (ready && w > 0 && h > 0) end_draw(x, y, x + w - 1, y + h - 1);
}

