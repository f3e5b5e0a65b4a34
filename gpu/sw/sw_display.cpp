// Display output of the software backend: a VRAM area (or its shadow) as
// 0xFFRRGGBB pixels, rows `stride` bytes apart. 24-bit display modes are the
// GPU core's business; these read 15-bit pixels.
#include "gpu/sw/sw_backend.h"
#include "gpu/sw/sw_state.h"

// Converts w pixels of `row` (width `row_width`) from column x, wrapping.
static void convert_row(u32* out, const u16* row, i32 row_width, i32 x, i32 w) {
    x = (i32)((u32)x % (u32)row_width);
    while (w > 0) {
        const i32 run = w < row_width - x ? w : row_width - x;
        const u16* in = row + x;
        for (i32 j = 0; j < run; ++j) out[j] = sw_argb(in[j]);
        out += run;
        w -= run;
        x = 0;
    }
}

static u32* out_row(void* out, i32 stride, i32 i) {
    return (u32*)((u8*)out + (std::ptrdiff_t)i * stride);
}

i32 sw_render_display(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h) {
    if (w <= 0 || h <= 0 || !out) return 0;
    for (i32 i = 0; i < h; ++i)
        convert_row(out_row(out, stride, i),
                    g_sw.vram + (std::size_t)((u32)(y + i) % SW_VRAM_H) * SW_VRAM_W, SW_VRAM_W, x, w);
    return w * h;
}

i32 sw_render_display_hires(void* out, i32 stride, i32 x, i32 y, i32 w, i32 h) {
    const SwState& s = g_sw;
    if (!s.shadow || s.scale <= 1) return sw_render_display((u32*)out, stride, x, y, w, h);
    if (w <= 0 || h <= 0 || !out) return 0;
    const i32 k = s.scale;
    const i32 top = (i32)((u32)y % SW_VRAM_H) * k, left = (i32)((u32)x % SW_VRAM_W) * k;
    for (i32 i = 0; i < h * k; ++i) {
        const u16* row = s.shadow + (std::size_t)((top + i) % s.scaled_height) * s.scaled_width;
        convert_row(out_row(out, stride, i), row, s.scaled_width, left, w * k);
    }
    return w * h * k * k;
}
