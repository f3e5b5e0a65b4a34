// Lines: a Bresenham walk in VRAM pixels with both end points drawn; each
// point fills its scale x scale block of the view.
#include <cstdlib>

#include "gpu/sw_pixel.h"

static void plot_block(const SwDrawState& d, const SwSurface& view, i32 x, i32 y, u16 color) {
    const i32 s = view.scale;
    const i32 x0 = sw_max(x * s, sw_max(view.clip_left, 0));
    const i32 x1 = sw_min(x * s + s, sw_min(view.clip_right + 1, view.width));
    const i32 y0 = sw_max(y * s, sw_max(view.clip_top, 0));
    const i32 y1 = sw_min(y * s + s, sw_min(view.clip_bottom + 1, view.height));
    for (i32 py = y0; py < y1; ++py) {
        u16* row = view.pixels + (std::size_t)py * view.width;
        for (i32 px = x0; px < x1; ++px) sw_plot(d, row + px, color, d.semi_on);
    }
}

// Channel of step k of n from a to b (5-bit colours a and b).
static u16 line_color(u16 c0, u16 c1, i32 k, i32 n) {
    u32 out = 0;
    for (u32 shift = 0; shift < 15; shift += 5) {
        const i32 a = (c0 >> shift) & 31, b = (c1 >> shift) & 31;
        out |= (u32)(a + k * (b - a) / n) << shift;
    }
    return (u16)out;
}

void sw_raster_line(const SwDrawState& d, const SwSurface& view, i32 x0, i32 y0, u16 c0, i32 x1,
                    i32 y1, u16 c1, bool shaded, i32 x_shift) {
    const i32 dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const i32 sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    const i32 n = sw_max(sw_max(dx, dy), 1);
    i32 err = dx - dy, x = x0, y = y0;
    for (i32 k = 0;; ++k) {
        plot_block(d, view, x + x_shift, y, shaded ? line_color(c0, c1, k, n) : c0);
        if (x == x1 && y == y1) break;
        const i32 e2 = 2 * err;
        if (e2 <= dx) err += dx, y += sy;
        if (e2 >= -dy) err -= dy, x += sx;
    }
}
