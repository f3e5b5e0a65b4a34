// GP0 attribute commands: fill, draw mode, drawing area and offset.
#include "diag/trace.h"
#include "gpu/widescreen/display_info.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/renderer/renderer.h"
#include "gpu/setup/setup.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_state.h"

// In native-wide mode a fill of a displayed buffer also fills the same rows
// of that buffer's wide surface, margins included.
static bool fill_reaches_wide_surface(u32 x) {
    if (!ws_is_native_wide_frame()) return false;
    if (gpu_is_display_buffer(x)) return true;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return ws_draw_area_targets_split_half(d) && (i32)x == ws_get_split_origin_x();
}

void gpu_cmd_fill_rect() {
    const u32* w = g_gpu.gp0_cmd_buf;
    const u16 color = gpu_color15(w[0]);
    const u32 x = w[1] & 0x3F0;                   // down to a multiple of 16
    const u32 y = (w[1] >> 16) & 0x1FF;
    const u32 width = ((w[2] & 0x3FF) + 15) & ~15u; // up to a multiple of 16
    const u32 height = (w[2] >> 16) & 0x1FF;
    renderer_fill_rect((i32)x, (i32)y, (i32)width, (i32)height, color);
    trace_gpu_timeline_event(9, (i32)(y << 16 | x), (i32)(height << 16 | width));
    if (fill_reaches_wide_surface(x)) renderer_fill_wide_rows((i32)x, (i32)y, (i32)height, color);
}

void gpu_cmd_draw_mode() {
    const u32 w = g_gpu.gp0_cmd_buf[0];
    g_gpu.texpage_x = w & 0xF;
    g_gpu.texpage_y = (w >> 4) & 1;
    g_gpu.semi_transparency = (w >> 5) & 3;
    g_gpu.texpage_colors = (w >> 7) & 3;
    g_gpu.dither_enabled = (w >> 9) & 1;
    g_gpu.draw_to_display = (w >> 10) & 1;
    // Bit 11 takes effect only while GP1(09) allows it; otherwise it reads 0.
    const u32 allowed = g_gpu.texture_disable & GPU_TEXTURE_DISABLE_ALLOWED;
    g_gpu.texture_disable = allowed | (allowed ? (w >> 11) & 1 : 0);
    renderer_set_dither(g_gpu.dither_enabled != 0);
}

static void draw_area_changed() {
    ws_detect_split_half();
    renderer_set_draw_area((i32)g_gpu.draw_area_left, (i32)g_gpu.draw_area_top,
                           (i32)g_gpu.draw_area_right, (i32)g_gpu.draw_area_bottom);
    ws_update_wide_target();
}

void gpu_cmd_draw_area_top_left() {
    const u32 w = g_gpu.gp0_cmd_buf[0];
    g_gpu.draw_area_left = w & 0x3FF;
    g_gpu.draw_area_top = (w >> 10) & 0x3FF;
    draw_area_changed();
    trace_gpu_timeline_event(3, (i32)g_gpu.draw_area_left, (i32)g_gpu.draw_area_top);
}

void gpu_cmd_draw_area_bottom_right() {
    const u32 w = g_gpu.gp0_cmd_buf[0];
    g_gpu.draw_area_right = w & 0x3FF;
    g_gpu.draw_area_bottom = (w >> 10) & 0x3FF;
    draw_area_changed();
}

void gpu_cmd_draw_offset() {
    const u32 w = g_gpu.gp0_cmd_buf[0];
    g_gpu.draw_offset_x = gpu_sext11(w);
    g_gpu.draw_offset_y = gpu_sext11(w >> 11);
    renderer_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
}
