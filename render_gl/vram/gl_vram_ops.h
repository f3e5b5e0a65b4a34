// The VRAM and draw slots of the direct "opengl" table. Each keeps the
// CPU copy as the coherence rules need it. The untextured draws go to the
// colour batch (render_gl/draw/gl_color_slots.cpp), the textured ones to
// the textured batch (render_gl/draw/gl_textured_slots.cpp).
#pragma once
#include "platform/types.h"

void gl_fill_rect(i32 x, i32 y, i32 w, i32 h, u16 color);
void gl_copy_rect(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h);
void gl_poke(i32 x, i32 y, u16 pixel);
u16 gl_vram_read(i32 x, i32 y);
void gl_oversize_upload(i32 x, i32 y, i32 w, i32 h, const u16* pixels);
void gl_vram_transfer_out(i32 x, i32 y, i32 w, i32 h, u16* out);
i32 gl_render_display(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h);
i32 gl_render_display_hires(void* out, i32 stride, i32 x, i32 y, i32 w, i32 h);

void gl_draw_flat_triangle(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2, u16 color);
void gl_draw_shaded_triangle(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1, i32 x2, i32 y2, u16 c2);
void gl_draw_textured_triangle(i32 x0, i32 y0, u32 u0, u32 v0, i32 x1, i32 y1, u32 u1, u32 v1, i32 x2, i32 y2,
                               u32 u2, u32 v2, u32 clut_x, u32 clut_y, u32 texpage);
void gl_draw_textured_shaded_triangle(i32 x0, i32 y0, u32 u0, u32 v0, u32 c0, i32 x1, i32 y1, u32 u1, u32 v1,
                                      u32 c1, i32 x2, i32 y2, u32 u2, u32 v2, u32 c2, u32 clut_x, u32 clut_y,
                                      u32 texpage, bool raw);
void gl_draw_flat_rect(i32 x, i32 y, i32 w, i32 h, u16 color);
void gl_draw_textured_rect(i32 x, i32 y, i32 w, i32 h, u32 u, u32 v, u32 clut_x, u32 clut_y, u32 texpage);
void gl_draw_scaled_textured_rect(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1, i32 v1, u32 clut_x,
                                  u32 clut_y, u32 texpage);
void gl_draw_flat_line(i32 x0, i32 y0, i32 x1, i32 y1, u16 color);
void gl_draw_shaded_line(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1);
