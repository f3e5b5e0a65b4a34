// The drawing state of the "opengl" table's state slots, read by the draw
// paths; each slot forwards to the software rasteriser too, which keeps
// the CPU copy. The context's thread.
#pragma once
#include "platform/types.h"

struct GlDrawState {
    i32 semi_enabled, semi_mode;    // a primitive's blend value: semi_mode, or -1 when off
    i32 set_mask, check_mask;
    i32 dither;
    i32 texture_filter;             // 0 nearest, 1 bilinear, 2 stable, 3 edge-directed
    i32 window_mask_x, window_mask_y, window_offset_x, window_offset_y;
    i32 color_r, color_g, color_b, color_raw;
    i32 precise_valid;
    float precise[6];
    i32 perspective_valid;
    float perspective_w[3];
    i32 depths_valid;
    float depths[3];
    i32 area_left, area_top, area_right, area_bottom;   // inclusive
    i32 offset_x, offset_y;
    i32 shaded;                     // set while a shaded triangle is batched
    i32 projected;                  // set while a clipped projected triangle is batched ...
    float projected_uv[6];          //   ... with its texel positions (u, v per vertex)
};
extern GlDrawState gl_draw;

void gl_draw_state_reset();   // the state of a new VRAM ("init")

// Slots 3 to 11 and 29 to 31, 40.
u32 gl_set_texture_filter(u32 mode);
u32 gl_get_texture_filter();
void gl_set_semi_transparency(bool enabled, u32 mode);
void gl_set_mask_bits(bool set_mask, bool check_mask);
void gl_set_texture_window(u32 word);
void gl_set_texture_color(u8 r, u8 g, u8 b, bool raw);
void gl_set_precise_vertices(bool valid, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2);
i32 gl_set_perspective_w(bool valid, float w0, float w1, float w2);
void gl_set_dither(bool on);
void gl_set_draw_area(i32 left, i32 top, i32 right, i32 bottom);
void gl_get_draw_area(i32* left, i32* top, i32* right, i32* bottom);
void gl_set_draw_offset(i32 x, i32 y);
void gl_set_vertex_depths(bool valid, float z0, float z1, float z2);
// Start-up: the colour options pushed into the programs just built.
void gl_push_draw_options();
// The blend value of the next primitive: the semi-transparency mode, or -1.
inline i32 gl_blend_value() { return gl_draw.semi_enabled ? gl_draw.semi_mode : -1; }
// Clears the valid flags of the per-primitive data (after each triangle and line),
// the projected flag with them.
void gl_clear_primitive_data();
