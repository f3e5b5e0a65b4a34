// The renderer backend: a constant table of a name and 43 operations in a
// fixed slot order. The GPU, the host and the save states call the active
// table only through the renderer_ thunks below, which also feed the
// texture-replacement tracker with VRAM-write events. Optional slots hold
// null; their thunks then do nothing and answer 0.
#pragma once
#include "platform/types.h"

using f32 = float;

struct RendererBackend {
    const char* name;   // "software" or "opengl"
    /* 0*/ void (*init)(u16* vram);
    /* 1*/ void (*set_scale)(u32 scale);
    /* 2*/ u32 (*get_scale)();
    /* 3*/ u32 (*texture_filter)(u32 mode);
    /* 4*/ u32 (*get_texture_filter)();
    /* 5*/ void (*set_semi_transparency)(bool enabled, u32 mode);
    /* 6*/ void (*set_mask_bits)(bool set_mask, bool check_mask);
    /* 7*/ void (*set_texture_window)(u32 value);
    /* 8*/ void (*set_texture_color)(u8 r, u8 g, u8 b, bool raw);
    /* 9*/ void (*set_precise_vertices)(bool valid, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2);
    /*10*/ i32 (*set_perspective_w)(bool valid, f32 w0, f32 w1, f32 w2);
    /*11*/ void (*set_dither)(bool on);
    /*12*/ void (*fill_rect)(i32 x, i32 y, i32 w, i32 h, u16 color);
    /*13*/ void (*copy_rect)(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h);
    /*14*/ void (*draw_flat_triangle)(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2, u16 color);
    /*15*/ void (*draw_shaded_triangle)(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1,
                                        i32 x2, i32 y2, u16 c2);
    /*16*/ void (*draw_textured_triangle)(i32 x0, i32 y0, u32 u0, u32 v0, i32 x1, i32 y1, u32 u1,
                                          u32 v1, i32 x2, i32 y2, u32 u2, u32 v2, u32 clut_x,
                                          u32 clut_y, u32 texpage);
    /*17*/ void (*draw_textured_shaded_triangle)(i32 x0, i32 y0, u32 u0, u32 v0, u32 c0, i32 x1,
                                                 i32 y1, u32 u1, u32 v1, u32 c1, i32 x2, i32 y2,
                                                 u32 u2, u32 v2, u32 c2, u32 clut_x, u32 clut_y,
                                                 u32 texpage, bool raw);
    /*18*/ void (*draw_flat_rect)(i32 x, i32 y, i32 w, i32 h, u16 color);
    /*19*/ void (*draw_textured_rect)(i32 x, i32 y, i32 w, i32 h, u32 u, u32 v, u32 clut_x,
                                      u32 clut_y, u32 texpage);
    /*20*/ void (*draw_scaled_textured_rect)(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1,
                                             i32 v1, u32 clut_x, u32 clut_y, u32 texpage);
    /*21*/ void (*draw_flat_line)(i32 x0, i32 y0, i32 x1, i32 y1, u16 color);
    /*22*/ void (*draw_shaded_line)(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1);
    /*23*/ i32 (*render_display)(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h);
    /*24*/ i32 (*render_display_hires)(void* out, i32 stride, i32 x, i32 y, i32 w, i32 h);
    /*25*/ void (*poke)(i32 x, i32 y, u16 pixel);
    /*26*/ u16 (*vram_read)(i32 x, i32 y);
    /*27*/ void (*oversize_upload)(i32 x, i32 y, i32 w, i32 h, const u16* pixels);
    /*28*/ void (*vram_transfer_out)(i32 x, i32 y, i32 w, i32 h, u16* out);
    /*29*/ void (*set_draw_area)(i32 left, i32 top, i32 right, i32 bottom);
    /*30*/ void (*get_draw_area)(i32* left, i32* top, i32* right, i32* bottom);
    /*31*/ void (*set_draw_offset)(i32 x, i32 y);
    /*32*/ void (*configure_wide_surface)(u32 width, u32 extra);
    /*33*/ void (*set_wide_window)(bool on, i32 x_offset, i32 left_clip, i32 right_clip);
    /*34*/ i32 (*begin_wide_target)(u32 key);   // nonzero when a surface is targeted
    /*35*/ void (*end_wide_target)();
    /*36*/ void (*fill_wide_rows)(i32 x, i32 y, i32 h, u16 color);
    /*37*/ void (*fill_wide_columns)(i32 x, i32 y, i32 h, u16 color, u32 sides);
    /*38*/ i32 (*render_wide_display)(u32* out, i32 stride, i32 key, i32 y, i32 rows);
    /*39*/ i32 (*wide_dump_full)(u32* out, i32 capacity, u32* width, u32* height, i32 key);
    /*40*/ void (*set_vertex_depths)(bool valid, f32 z0, f32 z1, f32 z2);
    /*41*/ void (*vram_write_notify)(i32 kind, i32 a, i32 b, i32 c, i32 d, i32 e, i32 f);
    /*42*/ void (*hd_upload)(bool begin);
};
constexpr u32 RENDERER_SLOT_COUNT = 43;

// VRAM-write event kinds (slot 41 and the tracker).
enum : i32 {
    RENDER_EVENT_WRITE = 0,         // x, y, w, h: a rectangle was written
    RENDER_EVENT_UPLOAD = 1,        // x, y, w, h: a CPU-to-VRAM block was stored
    RENDER_EVENT_UPLOAD_BEGIN = 2,  // x, y, w, h: a CPU-to-VRAM transfer begins
    RENDER_EVENT_COPY_BEGIN = 3,    // dst x, dst y, w, h, src x, src y
    RENDER_EVENT_COPY_END = 4,
};

// Active renderer types.
enum : i32 { RENDERER_SOFTWARE = 0, RENDERER_OPENGL = 1, RENDERER_VULKAN = 2 };

// Selection (main, once, before gpu_power_on).
void renderer_select(i32 type);
i32 renderer_get_type();
void renderer_refresh_opengl();
bool renderer_has_wide_display();
const RendererBackend* renderer_active();
// Makes `table` active with `type`, bypassing the getters: for tests and
// tools that bring their own backend.
void renderer_use_backend(const RendererBackend* table, i32 type);

// Thunks, in slot order.
void renderer_init(u16* vram);
void renderer_set_scale(u32 scale);
u32 renderer_get_scale();
u32 renderer_set_texture_filter(u32 mode);
u32 renderer_get_texture_filter();
void renderer_set_semi_transparency(bool enabled, u32 mode);
void renderer_set_mask_bits(bool set_mask, bool check_mask);
void renderer_set_texture_window(u32 value);
void renderer_set_texture_color(u8 r, u8 g, u8 b, bool raw);
void renderer_set_precise_vertices(bool valid, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2);
i32 renderer_set_perspective_w(bool valid, f32 w0, f32 w1, f32 w2);
void renderer_set_dither(bool on);
void renderer_fill_rect(i32 x, i32 y, i32 w, i32 h, u16 color);
void renderer_copy_rect(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h);
void renderer_draw_flat_triangle(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2, u16 color);
void renderer_draw_shaded_triangle(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1, i32 x2,
                                   i32 y2, u16 c2);
void renderer_draw_textured_triangle(i32 x0, i32 y0, u32 u0, u32 v0, i32 x1, i32 y1, u32 u1,
                                     u32 v1, i32 x2, i32 y2, u32 u2, u32 v2, u32 clut_x,
                                     u32 clut_y, u32 texpage);
void renderer_draw_textured_shaded_triangle(i32 x0, i32 y0, u32 u0, u32 v0, u32 c0, i32 x1,
                                            i32 y1, u32 u1, u32 v1, u32 c1, i32 x2, i32 y2,
                                            u32 u2, u32 v2, u32 c2, u32 clut_x, u32 clut_y,
                                            u32 texpage, bool raw);
void renderer_draw_flat_rect(i32 x, i32 y, i32 w, i32 h, u16 color);
void renderer_draw_textured_rect(i32 x, i32 y, i32 w, i32 h, u32 u, u32 v, u32 clut_x,
                                 u32 clut_y, u32 texpage);
void renderer_draw_scaled_textured_rect(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1,
                                        i32 v1, u32 clut_x, u32 clut_y, u32 texpage);
void renderer_draw_flat_line(i32 x0, i32 y0, i32 x1, i32 y1, u16 color);
void renderer_draw_shaded_line(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1);
i32 renderer_render_display(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h);
i32 renderer_render_display_hires(void* out, i32 stride, i32 x, i32 y, i32 w, i32 h);
void renderer_poke(i32 x, i32 y, u16 pixel);
u16 renderer_vram_read(i32 x, i32 y);
void renderer_vram_transfer_out(i32 x, i32 y, i32 w, i32 h, u16* out);
void renderer_begin_upload(i32 x, i32 y, i32 w, i32 h);
void renderer_commit_upload(i32 x, i32 y, i32 w, i32 h, const u16* pixels);
void renderer_upload_rect(i32 x, i32 y, i32 w, i32 h, const u16* pixels);
void renderer_hd_upload(bool begin);
void renderer_set_draw_area(i32 left, i32 top, i32 right, i32 bottom);
void renderer_get_draw_area(i32* left, i32* top, i32* right, i32* bottom);
void renderer_set_draw_offset(i32 x, i32 y);
void renderer_configure_wide_surface(u32 width, u32 extra);
void renderer_set_wide_window(bool on, i32 x_offset, i32 left_clip, i32 right_clip);
i32 renderer_begin_wide_target(u32 key);
void renderer_end_wide_target();
void renderer_fill_wide_rows(i32 x, i32 y, i32 h, u16 color);
void renderer_fill_wide_columns(i32 x, i32 y, i32 h, u16 color, u32 sides);
// The native-wide display image (the surface of `key`, rows y..y+rows) at
// the renderer's scale: the number of lines written, 0 when it cannot.
i32 renderer_render_wide_display(u32* out, i32 stride, i32 key, i32 y, i32 rows);
i32 renderer_wide_dump_full(u32* out, i32 capacity, u32* width, u32* height, i32 key);
void renderer_set_vertex_depths(bool valid, f32 z0, f32 z1, f32 z2);
