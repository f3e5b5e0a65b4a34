// The "software" renderer backend. It draws into the emulated VRAM at 1x and,
// when they exist, into a shadow of VRAM at an internal scale of 2 to 4 and
// into the native-wide surface of the display buffer being drawn (up to four
// wide surfaces, one per display buffer). The OpenGL renderer calls these
// functions directly to keep its CPU-side copy of VRAM current.
#pragma once
#include "gpu/renderer/renderer.h"

extern const RendererBackend sw_backend;

// State and setters.
void sw_init(u16* vram);             // draw state reset; scale and surfaces kept
void sw_set_vram(u16* vram);
void sw_set_scale(u32 scale);        // 1..4; surfaces freed, shadow made for 2..4
u32 sw_get_scale();
u32 sw_set_texture_filter(u32 on);   // the request as 0/1
u32 sw_get_texture_filter();         // in force
void sw_set_authority_mode(bool on); // exact 1x: no filter, no precise data
bool sw_is_authority_mode();
void sw_set_semi_transparency(bool on, u32 mode);
void sw_set_mask_bits(bool set_mask, bool check_mask);
void sw_set_texture_window(u32 value);
void sw_set_texture_color(u8 r, u8 g, u8 b, bool raw);
void sw_set_precise_vertices(bool valid, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2);
i32 sw_set_perspective_w(bool valid, f32 w0, f32 w1, f32 w2);
void sw_set_draw_area(i32 left, i32 top, i32 right, i32 bottom);
void sw_get_draw_area(i32* left, i32* top, i32* right, i32* bottom);

// Block operations (no drawing area; wrap at the VRAM edges).
void sw_fill_rect(i32 x, i32 y, i32 w, i32 h, u16 color);
void sw_copy_rect(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h);
void sw_poke(i32 x, i32 y, u16 pixel);
u16 sw_vram_read(i32 x, i32 y);
void sw_oversize_upload(i32 x, i32 y, i32 w, i32 h, const u16* pixels);
void sw_vram_transfer_out(i32 x, i32 y, i32 w, i32 h, u16* out);

// Display output as 0xFFRRGGBB rows `stride` bytes apart; pixels written.
i32 sw_render_display(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h);
i32 sw_render_display_hires(void* out, i32 stride, i32 x, i32 y, i32 w, i32 h);

// Wide surfaces, keyed by a display buffer's VRAM x origin.
void sw_configure_wide_surface(u32 width, u32 extra);
void sw_set_wide_window(bool on, i32 x_offset, i32 left_clip, i32 right_clip);
u16* sw_get_wide_surface(i32 key);   // found or made; null when none can be
i32 sw_begin_wide_target(u32 key);
void sw_end_wide_target();
void sw_fill_wide_rows(i32 key, i32 y, i32 h, u16 color);
void sw_fill_wide_columns(i32 key, i32 y, i32 h, u16 color, u32 sides);
// The wide surface's rows y..y+h (at the scale) as ARGB lines `stride`
// bytes apart; the number of lines written (h x scale), 0 when it cannot.
i32 sw_render_wide_display(u32* out, i32 stride, i32 key, i32 y, i32 h);
i32 sw_wide_dump_full(u32* out, i32 capacity, u32* width, u32* height, i32 key);

// Primitives (coordinates include the drawing offset).
void sw_draw_flat_triangle(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2, u16 color);
void sw_draw_shaded_triangle(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1, i32 x2, i32 y2,
                             u16 c2);
void sw_draw_textured_triangle(i32 x0, i32 y0, u32 u0, u32 v0, i32 x1, i32 y1, u32 u1, u32 v1,
                               i32 x2, i32 y2, u32 u2, u32 v2, u32 clut_x, u32 clut_y,
                               u32 texpage);
void sw_draw_textured_shaded_triangle(i32 x0, i32 y0, u32 u0, u32 v0, u32 c0, i32 x1, i32 y1,
                                      u32 u1, u32 v1, u32 c1, i32 x2, i32 y2, u32 u2, u32 v2,
                                      u32 c2, u32 clut_x, u32 clut_y, u32 texpage, bool raw);
void sw_draw_flat_rect(i32 x, i32 y, i32 w, i32 h, u16 color);
void sw_draw_textured_rect(i32 x, i32 y, i32 w, i32 h, u32 u, u32 v, u32 clut_x, u32 clut_y,
                           u32 texpage);
void sw_draw_scaled_textured_rect(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1, i32 v1,
                                  u32 clut_x, u32 clut_y, u32 texpage);
void sw_draw_flat_line(i32 x0, i32 y0, i32 x1, i32 y1, u16 color);
void sw_draw_shaded_line(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1);
