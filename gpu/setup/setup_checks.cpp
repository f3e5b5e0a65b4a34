// Rejection tests of primitive set-up and the x range of a command.
#include "gpu/commands/gpu_regs.h"
#include "gpu/setup/setup.h"
#include "gpu/widescreen/widescreen.h"

// The triangle (first, 1, last) is not drawn when it spans 1024 columns or
// 512 rows or more.
i32 gpu_is_oversize_triangle(const i32* xs, const i32* ys, i32 first, i32 last) {
    const i32 idx[3] = {first, 1, last};
    i32 min_x = xs[idx[0]], max_x = min_x, min_y = ys[idx[0]], max_y = min_y;
    for (i32 i = 1; i < 3; ++i) {
        const i32 x = xs[idx[i]], y = ys[idx[i]];
        if (x < min_x) min_x = x;
        if (x > max_x) max_x = x;
        if (y < min_y) min_y = y;
        if (y > max_y) max_y = y;
    }
    return (max_x - min_x >= 1024 || max_y - min_y >= 512) ? 1 : 0;
}

// Bounding box (offset applied) against the drawing area, widened by the
// native-wide extra columns when the area targets a displayed buffer.
i32 gpu_is_outside_draw_area(const i32* xs, const i32* ys, i32 count) {
    i32 min_x = xs[0], max_x = xs[0], min_y = ys[0], max_y = ys[0];
    for (i32 i = 1; i < count; ++i) {
        if (xs[i] < min_x) min_x = xs[i];
        if (xs[i] > max_x) max_x = xs[i];
        if (ys[i] < min_y) min_y = ys[i];
        if (ys[i] > max_y) max_y = ys[i];
    }
    i32 left = (i32)g_gpu.draw_area_left, right = (i32)g_gpu.draw_area_right;
    const i32 top = (i32)g_gpu.draw_area_top, bottom = (i32)g_gpu.draw_area_bottom;
    const i32 extra = ws_draw_area_extra();
    if (extra > 0) {
        const i32 wide_right = left + ws_get_view_width() + extra - 1;
        left -= extra;
        if (wide_right > right) right = wide_right;
    }
    return (max_x < left || min_x > right || max_y < top || min_y > bottom) ? 1 : 0;
}

void gpu_command_x_range(u32 command, i32* min_x, i32* max_x) {
    const u32* w = g_gpu.gp0_cmd_buf;
    i32 lo = gpu_sext11(w[1]), hi = lo;
    if ((command & 0xE0) == 0x20) {
        const u32 stride = 1 + ((command >> 4) & 1) + ((command >> 2) & 1);
        const u32 count = (command & 0x08) ? 4 : 3;
        for (u32 i = 1; i < count; ++i) {
            const i32 x = gpu_sext11(w[1 + i * stride]);
            if (x < lo) lo = x;
            if (x > hi) hi = x;
        }
    }
    *min_x = lo;
    *max_x = hi;
}
