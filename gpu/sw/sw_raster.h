// The software rasteriser: draws one primitive into one view (VRAM at 1x, a
// scaled shadow of VRAM, or a wide surface). Everything it needs arrives in
// a plain draw state and the view; it keeps no state of its own. Pixels are
// 15-bit colour (red 0-4, green 5-9, blue 10-14) with the mask bit 15.
#pragma once
#include "platform/types.h"

using f32 = float;

// A drawing target. `width` is also the row stride; the clip is inclusive.
struct SwSurface {
    u16* pixels;
    i32 width, height;
    i32 scale;   // view pixels per VRAM pixel
    i32 clip_left, clip_top, clip_right, clip_bottom;
};

// Per-primitive rules shared by every pixel.
struct SwDrawState {
    const u16* vram;      // texel source: always the 1x VRAM
    i32 semi_on, semi_mode;
    i32 set_mask, check_mask;
    u8 tw_mask_x, tw_mask_y, tw_offset_x, tw_offset_y;   // texture window, units of 8 texels
    u8 tex_r, tex_g, tex_b;   // modulation colour / 8 (16 is neutral)
    i32 tex_raw;              // textured rectangles and triangles: no modulation
    i32 filter;               // bilinear filtering in force
    i32 uv_min_u, uv_max_u, uv_min_v, uv_max_v;   // texel bounds for the filter
};

// A texture page with its CLUT. depth: 0 4-bit, 1 8-bit, 2 direct 15-bit.
struct SwTexture {
    u32 page_x, page_y, depth, clut_x, clut_y;
};
SwTexture sw_texture(u32 clut_x, u32 clut_y, u32 texpage);

enum SwTriKind : i32 { SW_TRI_FLAT, SW_TRI_SHADED, SW_TRI_TEXTURED, SW_TRI_TEXTURED_SHADED };

// A triangle in view coordinates. Colours are 5 bits a channel.
struct SwVertex {
    i32 x, y;
    f32 u, v, w;   // w: perspective weight (used when `perspective` is set)
    i32 r, g, b;
};
struct SwTriangle {
    SwTriKind kind;
    SwVertex v[3];
    u16 color;          // flat colour
    SwTexture tex;
    bool raw;           // textured kinds: texels unmodulated
    bool perspective;   // interpolate u*w, v*w and w
};

void sw_raster_triangle(const SwDrawState& d, const SwSurface& view, const SwTriangle& t);
void sw_raster_flat_rect(const SwDrawState& d, const SwSurface& view, i32 x, i32 y, i32 w, i32 h,
                         u16 color);
// Texels 1:1 with VRAM pixels: view pixel (j, i) reads texel (u + j / scale, v + i / scale).
void sw_raster_textured_rect(const SwDrawState& d, const SwSurface& view, i32 x, i32 y, i32 w,
                             i32 h, u32 u, u32 v, const SwTexture& tex);
// The texel box (u0, v0)-(u1, v1), far edges excluded, spread over w x h view pixels.
void sw_raster_scaled_rect(const SwDrawState& d, const SwSurface& view, i32 x, i32 y, i32 w,
                           i32 h, i32 u0, i32 v0, i32 u1, i32 v1, const SwTexture& tex);
// The line is walked in VRAM pixels; each point fills a scale x scale block
// of the view at ((x + x_shift) * scale, y * scale).
void sw_raster_line(const SwDrawState& d, const SwSurface& view, i32 x0, i32 y0, u16 c0, i32 x1,
                    i32 y1, u16 c1, bool shaded, i32 x_shift);

// Per-pixel rules.
u16 sw_fetch_texel(const SwDrawState& d, const SwTexture& t, u32 u, u32 v);
i32 sw_sample_bilinear(const SwDrawState& d, const SwTexture& t, f32 u, f32 v);  // -1 transparent
u16 sw_blend(u16 back, u16 front, i32 mode);
// Texel bounds of the filter for a triangle (VRAM coordinates) or a texel box.
void sw_set_uv_bounds_triangle(SwDrawState* d, const i32* xs, const i32* ys, const u32* us,
                               const u32* vs, bool perspective);
void sw_set_uv_bounds_rect(SwDrawState* d, i32 u0, i32 v0, i32 u1, i32 v1);
// Sample offset of the filter at a view scale: half a view pixel less 1/64.
inline f32 sw_filter_offset(i32 scale) { return 0.5f / (f32)scale - 0.015625f; }
