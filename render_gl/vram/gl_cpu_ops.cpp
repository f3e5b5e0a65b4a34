// The slots that read or write single pixels and blocks of the CPU copy,
// and the display reads.
#include "gpu/sw/sw_backend.h"
#include "render_gl/context/gl_context.h"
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
