// The least software backend: block operations on VRAM (fill, copy with the
// mask bits, poke, read, upload, read-back) and 15-bit display output, all
// at scale 1. Primitives draw nothing and there are no wide surfaces yet;
// the software rasteriser replaces this file as a whole.
#include <cstring>

#include "gpu/sw_backend.h"

// Reads and writes a caller's 1024 x 512 array of 16-bit pixels, with px wrapping each coordinate,
// so the block operations need no edge handling of their own. The functions are static and reached
// through the sw_backend table at the end. sw_init has to run before any pixel access, because it
// supplies the array. Of the stored settings only the mask bits change pixels, and only in
// sw_copy_rect.
constexpr i32 W = 1024, H = 512;

static u16* s_vram;
// An inclusive rectangle, kept for sw_get_draw_area to report; nothing here clips to it.
static i32 s_left, s_top, s_right = W - 1, s_bottom = H - 1;
static bool s_set_mask, s_check_mask;
static u32 s_filter;

// The cast makes negative coordinates wrap too: x -1 becomes 4294967295, and modulo 1024 that is
// 1023. This relies on W and H being powers of two.
static u16& px(i32 x, i32 y) { return s_vram[((u32)y % H) * W + ((u32)x % W)]; }
static i32 clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// Keeps the pointer without copying or clearing the pixels, so the array must outlive its use
// here. The settings are reset so that a second init starts like the first.
static void sw_init(u16* vram) {
    s_vram = vram;
    s_left = s_top = 0;
    s_right = W - 1;
    s_bottom = H - 1;
    s_set_mask = s_check_mask = false;
    s_filter = 0;
}

static void sw_set_scale(u32) {}
static u32 sw_get_scale() { return 1; }
static u32 sw_set_texture_filter(u32 on) { return s_filter = on ? 1 : 0; }
static u32 sw_get_texture_filter() { return s_filter; }
static void sw_set_semi_transparency(bool, u32) {}
static void sw_set_mask_bits(bool set, bool check) { s_set_mask = set, s_check_mask = check; }
static void sw_set_texture_window(u32) {}
static void sw_set_texture_color(u8, u8, u8, bool) {}
static void sw_set_precise_vertices(bool, i32, i32, i32, i32, i32, i32) {}
static i32 sw_set_perspective_w(bool, f32, f32, f32) { return 0; }

// Writes the colour as given, bit 15 included, whatever the mask settings. A zero or negative size
// draws nothing.
static void sw_fill_rect(i32 x, i32 y, i32 w, i32 h, u16 color) {
    for (i32 i = 0; i < h; ++i)
        for (i32 j = 0; j < w; ++j) px(x + j, y + i) = color;
}

// Each source row is read whole before any of it is written, so a copy that
// overlaps itself within a row moves the old pixels.
static void sw_copy_rect(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h) {
    u16 row[W];
    // The row buffer holds W pixels, so a larger width would overrun it; a negative one becomes 0.
    w = clamp(w, 0, W);
    // Rows go top to bottom, and later reads see earlier writes. With the mask test off, copying 3
    // rows from y 0 to y 1 in the same columns spreads row 0 over rows 1 to 3.
    for (i32 i = 0; i < h; ++i) {
        for (i32 j = 0; j < w; ++j) row[j] = px(sx + j, sy + i);
        for (i32 j = 0; j < w; ++j) {
            u16& dst = px(dx + j, dy + i);
            // The test looks at the pixel already there, so one written with s_set_mask on is kept
            // by later copies that check.
            if (s_check_mask && (dst & 0x8000)) continue;
            dst = s_set_mask ? (u16)(row[j] | 0x8000) : row[j];
        }
    }
}

// The drawing entries are empty functions, not null, so calling them through the table simply does
// nothing.
static void sw_draw_flat_triangle(i32, i32, i32, i32, i32, i32, u16) {}
static void sw_draw_shaded_triangle(i32, i32, u16, i32, i32, u16, i32, i32, u16) {}
static void sw_draw_textured_triangle(i32, i32, u32, u32, i32, i32, u32, u32, i32, i32, u32, u32,
                                      u32, u32, u32) {}
static void sw_draw_textured_shaded_triangle(i32, i32, u32, u32, u32, i32, i32, u32, u32, u32, i32,
                                             i32, u32, u32, u32, u32, u32, u32, bool) {}
static void sw_draw_flat_rect(i32, i32, i32, i32, u16) {}
static void sw_draw_textured_rect(i32, i32, i32, i32, u32, u32, u32, u32, u32) {}
static void sw_draw_scaled_textured_rect(i32, i32, i32, i32, i32, i32, i32, i32, u32, u32, u32) {}
static void sw_draw_flat_line(i32, i32, i32, i32, u16) {}
static void sw_draw_shaded_line(i32, i32, u16, i32, i32, u16) {}

static u32 argb(u16 p) {
    const u32 r = p & 0x1F, g = (p >> 5) & 0x1F, b = (p >> 10) & 0x1F;
    // Repeating the top bits at the bottom reaches the full range: 31 gives 248 | 7 = 255, 16
    // gives 128 | 4 = 132, and 0 stays 0. Bit 15 is dropped and alpha is always 255.
    return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
}

static i32 sw_render_display(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h) {
    if (w <= 0 || h <= 0) return 0;
    for (i32 i = 0; i < h; ++i) {
        // The stride is in bytes, hence the step through u8*; the wider type keeps the product
        // from overflowing 32 bits.
        u32* line = (u32*)((u8*)out + (std::ptrdiff_t)i * stride);
        for (i32 j = 0; j < w; ++j) line[j] = argb(px(x + j, y + i));
    }
    return w * h;
}

static i32 sw_render_display_hires(void* out, i32 stride, i32 x, i32 y, i32 w, i32 h) {
    return sw_render_display((u32*)out, stride, x, y, w, h);
}

static void sw_poke(i32 x, i32 y, u16 pixel) { px(x, y) = pixel; }
static u16 sw_vram_read(i32 x, i32 y) { return px(x, y); }

// The source is packed, w pixels to a row with no padding. Pixels are stored unchanged, without
// the mask test or the forced bit.
static void sw_oversize_upload(i32 x, i32 y, i32 w, i32 h, const u16* pixels) {
    if (w <= 0 || h <= 0 || !pixels) return;
    for (i32 i = 0; i < h; ++i)
        for (i32 j = 0; j < w; ++j) px(x + j, y + i) = pixels[(std::size_t)i * w + j];
}

static void sw_vram_transfer_out(i32 x, i32 y, i32 w, i32 h, u16* out) {
    for (i32 i = 0; i < h; ++i)
        for (i32 j = 0; j < w; ++j) out[(std::size_t)i * w + j] = px(x + j, y + i);
}

// Each edge is clamped by itself, so a right edge of 2000 becomes 1023, while a left edge beyond
// the right one is stored as it is.
static void sw_set_draw_area(i32 left, i32 top, i32 right, i32 bottom) {
    s_left = clamp(left, 0, W - 1), s_right = clamp(right, 0, W - 1);
    s_top = clamp(top, 0, H - 1), s_bottom = clamp(bottom, 0, H - 1);
}

static void sw_get_draw_area(i32* left, i32* top, i32* right, i32* bottom) {
    *left = s_left, *top = s_top, *right = s_right, *bottom = s_bottom;
}

static void sw_set_draw_offset(i32, i32) {}   // the command processor applies it
static void sw_configure_wide_surface(u32, u32) {}
static void sw_set_wide_window(bool, i32, i32, i32) {}
// Zero reports that no wide target was set, the same answer a backend with wide surfaces gives
// when it has none for the key.
static i32 sw_begin_wide_target(u32) { return 0; }
static void sw_end_wide_target() {}
static void sw_fill_wide_rows(i32, i32, i32, u16) {}
static void sw_fill_wide_columns(i32, i32, i32, u16, u32) {}
static i32 sw_render_wide_display(u32*, i32, i32, i32, i32) { return 0; }
static i32 sw_wide_dump_full(u32*, i32, u32*, u32*, i32) { return 0; }

// Entries are matched by position, so their order must follow the members of RendererBackend. The
// compiler cannot catch every slip: sw_draw_flat_rect and sw_draw_flat_line have the same
// signature and could be swapped unnoticed.
const RendererBackend sw_backend = {
    "software",
    sw_init, sw_set_scale, sw_get_scale, sw_set_texture_filter, sw_get_texture_filter,
    sw_set_semi_transparency, sw_set_mask_bits, sw_set_texture_window, sw_set_texture_color,
    sw_set_precise_vertices, sw_set_perspective_w,
    nullptr,   // set_dither: the software path never dithers
    sw_fill_rect, sw_copy_rect, sw_draw_flat_triangle, sw_draw_shaded_triangle,
    sw_draw_textured_triangle, sw_draw_textured_shaded_triangle, sw_draw_flat_rect,
    sw_draw_textured_rect, sw_draw_scaled_textured_rect, sw_draw_flat_line, sw_draw_shaded_line,
    sw_render_display, sw_render_display_hires, sw_poke, sw_vram_read, sw_oversize_upload,
    sw_vram_transfer_out, sw_set_draw_area, sw_get_draw_area, sw_set_draw_offset,
    sw_configure_wide_surface, sw_set_wide_window, sw_begin_wide_target, sw_end_wide_target,
    sw_fill_wide_rows, sw_fill_wide_columns, sw_render_wide_display, sw_wide_dump_full,
    nullptr,   // set_vertex_depths
    nullptr,   // vram_write_notify: the thunks reach the tracker directly
    nullptr,   // hd_upload
};
