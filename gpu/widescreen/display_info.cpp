// The display description: what the display registers show, as the
// widescreen engine, the presentation and the 24-bit conversion read it.
#include "gpu/widescreen/display_info.h"
#include "gpu/commands/gpu_regs.h"

// Columns shown: the horizontal range in dot-clock units over the
// resolution's divider, rounded down to 4 (the resolution's default width
// when the range is empty), at most 640.
static i32 display_width(const GpuState& g) {
    static const u32 k_divider[4] = {10, 8, 5, 4};
    static const i32 k_default[4] = {256, 320, 512, 640};
    u32 divider = g.hres2 ? 7 : k_divider[g.hres1 & 3];
    i32 fallback = g.hres2 ? 368 : k_default[g.hres1 & 3];
    i32 w = fallback;
    if (g.h_display_x2 > g.h_display_x1) {
        w = (i32)(((g.h_display_x2 - g.h_display_x1) / divider + 2) & ~3u);
        if (w == 0) w = 4;
    }
    return w < 640 ? w : 640;
}

i32 gpu_get_display_info(GpuDisplayInfo* out) {
    const GpuState& g = g_gpu;
    const bool pal = g.video_mode & 1;
    out->display_x = (i32)g.display_area_x;
    out->display_y = (i32)g.display_area_y;
    out->depth24 = (i32)(g.display_depth & 1);
    out->disabled = (i32)(g.display_disabled & 1);
    out->width = display_width(g);
    const i32 first = pal ? 20 : 16, limit = pal ? 308 : 256;
    i32 frame = pal ? 288 : 240, visible = 0, crop_top = 0, crop_skip = 0, offset_y = 0;
    const u32 y1 = g.v_display_y1, y2 = g.v_display_y2;
    if (y2 > y1) {
        i32 start = (i32)y1 > first ? (i32)y1 : first;
        i32 end = (i32)y2 > first ? (i32)y2 : first;
        if (end > limit) end = limit;
        if (end > start) {
            visible = end - start;
            crop_top = start - first;
            crop_skip = first - (i32)y1 > 0 ? first - (i32)y1 : 0;
            offset_y = (s16)(start + end - (pal ? 326 : 272)) / 2;
        }
    } else {
        visible = 240;
        frame = 240;
    }
    if (g.vres & 1) {
        visible *= 2, frame *= 2, crop_top *= 2, crop_skip *= 2;
        offset_y <<= 1;
    }
    if (!out->depth24) {
        out->height = out->frame_lines = visible < 512 ? visible : 512;
        crop_top = crop_skip = 0;
    } else {
        if (crop_top > frame) crop_top = frame;
        i32 room = frame - crop_top;
        out->height = crop_top < frame ? (visible < room ? visible : room) : 0;
        out->frame_lines = frame;
    }
    out->crop_top = crop_top;
    out->crop_skip = crop_skip;
    out->screen_offset_y = offset_y;
    return out->frame_lines;
}
