// State of the software backend, shared by its files (gpu/sw_*.cpp only).
// One instance; used by one thread at a time (the emulation thread, or the
// OpenGL renderer's render thread for its CPU-side copy of VRAM).
#pragma once
#include "gpu/sw/sw_raster.h"

constexpr i32 SW_VRAM_W = 1024, SW_VRAM_H = 512;
constexpr i32 SW_MAX_SCALE = 4;
constexpr i32 SW_WIDE_SLOTS = 4;

struct SwWideSlot {
    i32 key;       // display-buffer x origin, -1 free
    u16* pixels;   // (wide_width * scale) x (512 * scale)
};

struct SwState {
    SwDrawState draw;     // per-pixel rules of the next primitives
    u16* vram;            // 1x target, 1024 x 512
    i32 draw_left, draw_top, draw_right, draw_bottom;   // inclusive clip
    i32 filter_requested;
    i32 authority;        // exact 1x drawing for the OpenGL renderer's copy
    i32 precise_valid;
    i32 px[3], py[3];     // precise vertices of the next triangle, 16.16
    i32 persp_valid;
    f32 w[3];             // perspective weights of the next textured triangle
    i32 scale, scaled_width, scaled_height;
    u16* shadow;          // scaled_width x scaled_height, or null
    i32 wide_width, wide_extra;   // 1x columns of a wide surface, extra per side
    i32 wide_window_on, wide_x_offset, wide_clip_left, wide_clip_right;
    SwWideSlot wide_slots[SW_WIDE_SLOTS];
    u16* wide_target;     // surface that primitives also go to, or null
    i32 wide_target_key;
};
extern SwState g_sw;

// The views of the current primitive; false when the view does not exist.
SwSurface sw_view_vram();
bool sw_view_shadow(SwSurface* out);
bool sw_view_wide(SwSurface* out);
// Column of a 1x x coordinate in the wide target, in 1x units.
inline i32 sw_wide_x(i32 x) { return x - g_sw.wide_target_key + g_sw.wide_extra + g_sw.wide_x_offset; }
// 15-bit pixel to 0xFFRRGGBB, each channel widened as (c << 3) | (c >> 2).
inline u32 sw_argb(u16 p) {
    const u32 r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    return 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
}
void sw_free_surfaces();   // shadow and wide surfaces
