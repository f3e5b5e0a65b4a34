/*
 * Picks at most two VRAM rectangles and sizes the strip that holds them. Candidates are gathered
 * first, then clipped and admitted one by one, so a rejected one leaves the totals untouched.
 */
#include "render_gl/surfaces/gl_dynres_carry.h"

#include <algorithm>

namespace {
// Clipped to the VRAM; false when no area is left.
bool clip(DynresRect* r) {
    // The overhang is taken off the size before the origin moves: x -16, w 64 becomes x 0, w 48.
    if (r->x < 0) r->w += r->x, r->x = 0;
    if (r->y < 0) r->h += r->y, r->y = 0;
    r->w = std::min(r->w, 1024 - r->x);
    r->h = std::min(r->h, 512 - r->y);
    return r->w > 0 && r->h > 0;
}
}  // namespace

DynresCarry dynres_carry_rects(bool display_shown, DynresRect display, i32 left, i32 top, i32 right, i32 bottom,
                               i32 old_level, i32 gpu_max_dim) {
    DynresRect wanted[2];
    i32 n = 0;
    const bool has_display = display_shown && display.w != 0 && display.h != 0;
    if (has_display) wanted[n++] = display;
    if (right >= left && bottom >= top) {
        const bool inside = has_display && left >= display.x && top >= display.y && right + 1 <= display.x + display.w &&
                            bottom + 1 <= display.y + display.h;
        if (!inside) wanted[n++] = DynresRect{left, top, right - left + 1, bottom - top + 1};
    }
    DynresCarry c{};
    for (i32 i = 0; i < n; ++i) {
        DynresRect r = wanted[i];
        if (!clip(&r)) continue;
        const i32 width = c.total_width + r.w * old_level, height = std::max(c.height, r.h * old_level);
        // At level 4 with a limit of 4096, a 640 wide display takes 2560; a 512 wide drawing area
        // would make 4608 and is skipped.
        if (gpu_max_dim > 0 && (width > gpu_max_dim || height > gpu_max_dim)) continue;
        c.rects[c.count++] = r;
        c.total_width = width, c.height = height;
    }
    return c;
}
