// Lines: a Bresenham walk in VRAM pixels with both end points drawn; each
// point fills its scale x scale block of the view.
#include <cstddef>
#include <cstdint>

#include "gpu/sw/sw_pixel.h"

static i32 clamp_to_i32(s64 v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (i32)v;
}

static void plot_block(const SwDrawState& d, const SwSurface& view, i32 x, i32 y, u16 color) {
    const s64 s = view.scale;
    const i32 x0 = sw_max(clamp_to_i32(x * s), sw_max(view.clip_left, 0));
    const i32 x1 = sw_min(clamp_to_i32(x * s + s), sw_min(view.clip_right + 1, view.width));
    const i32 y0 = sw_max(clamp_to_i32(y * s), sw_max(view.clip_top, 0));
    const i32 y1 = sw_min(clamp_to_i32(y * s + s), sw_min(view.clip_bottom + 1, view.height));
    for (i32 py = y0; py < y1; ++py) {
        u16* row = view.pixels + (std::size_t)py * view.width;
        for (i32 px = x0; px < x1; ++px) sw_plot(d, row + px, color, d.semi_on);
    }
}

// Channel of step k of n from a to b (5-bit colours a and b).
static u16 line_color(u16 c0, u16 c1, s64 k, s64 n) {
    u32 out = 0;
    for (u32 shift = 0; shift < 15; shift += 5) {
        const s64 a = (c0 >> shift) & 31, b = (c1 >> shift) & 31;
        out |= (u32)(a + k * (b - a) / n) << shift;
    }
    return (u16)out;
}

// The walk's direction and length come from the wrapped (32-bit) differences
// of the coordinates it steps through, so it reaches (x1, y1) after
// max(dx, dy) steps whatever the end points are.
void sw_raster_line(const SwDrawState& d, const SwSurface& view, i32 x0, i32 y0, u16 c0, i32 x1,
                    i32 y1, u16 c1, bool shaded, i32 x_shift) {
    const i32 wx = (i32)((u32)x1 - (u32)x0), wy = (i32)((u32)y1 - (u32)y0);
    const s64 dx = wx < 0 ? -(s64)wx : wx, dy = wy < 0 ? -(s64)wy : wy;
    const u32 sx = wx < 0 ? ~0u : 1u, sy = wy < 0 ? ~0u : 1u;
    const s64 n = dx > dy ? dx : dy;
    s64 err = dx - dy;
    u32 x = (u32)x0, y = (u32)y0;
    for (s64 k = 0;; ++k) {
        plot_block(d, view, (i32)(x + (u32)x_shift), (i32)y,
                   shaded ? line_color(c0, c1, k, n > 0 ? n : 1) : c0);
        if (k >= n) break;
        const s64 e2 = 2 * err;
        if (e2 <= dx) err += dx, y += sy;
        if (e2 >= -dy) err -= dy, x += sx;
    }
}
