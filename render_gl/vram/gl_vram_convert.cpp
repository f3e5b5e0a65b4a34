/*
 * Unpacks a rectangle of 16-bit pixels into packed four-byte texels, with no clamping or wrapping
 * of the rectangle.
 */
#include "render_gl/vram/gl_vram_convert.h"

#include <cstring>

void gl_vram_to_rgba(const u16* vram, i32 x, i32 y, i32 w, i32 h, u8* out) {
    for (i32 row = 0; row < h; ++row) {
        const u16* src = vram + (size_t)(y + row) * 1024 + x;
        u8* dst = out + (size_t)row * (size_t)w * 4;
        for (i32 i = 0; i < w; ++i) {
            const u32 p = src[i];
            // Red takes the lowest byte: 0x801F becomes 0xFF0000F8.
            const u32 rgba = (p & 31) << 3 | ((p >> 5) & 31) << 11 | ((p >> 10) & 31) << 19 |
                             (p & 0x8000 ? 0xFF000000u : 0u);
            std::memcpy(dst + 4 * i, &rgba, 4);
        }
    }
}
