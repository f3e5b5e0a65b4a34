// The software backend's state, its draw-state setters, scale and views, and
// its backend table.
#include <cstdlib>

#include "gpu/sw/sw_backend.h"
#include "gpu/sw/sw_state.h"

// Holds the software backend's one state object and the setters and views that work on it, and
// lists the backend's operations in a table for the renderer. The setters store values already
// clamped, masked or reduced to the stored precision. Authority mode gates texture filtering,
// precise vertices and perspective weights, whichever order the calls come in. The views describe
// VRAM, the scaled shadow and the current wide target, each with inclusive clip edges in its own
// pixels.
SwState g_sw = [] {
    SwState s{};
    s.draw_right = SW_VRAM_W - 1, s.draw_bottom = SW_VRAM_H - 1;
    // 16 is what sw_set_texture_color stores for a component of 128, the neutral modulation value
    // that leaves a texel's brightness unchanged.
    s.draw.tex_r = s.draw.tex_g = s.draw.tex_b = 16;
    s.scale = 1, s.scaled_width = SW_VRAM_W, s.scaled_height = SW_VRAM_H;
    // The same key that sw_free_surfaces gives a released slot.
    for (SwWideSlot& w : s.wide_slots) w.key = -1;
    return s;
}();

static i32 clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// Resets the draw state only: scale, surfaces and authority mode keep their values.
void sw_init(u16* vram) {
    SwState& s = g_sw;
    s.vram = vram;
    s.draw.vram = vram;
    s.draw_left = s.draw_top = 0;
    s.draw_right = SW_VRAM_W - 1, s.draw_bottom = SW_VRAM_H - 1;
    s.draw.semi_on = s.draw.semi_mode = 0;
    s.draw.set_mask = s.draw.check_mask = 0;
    s.draw.tw_mask_x = s.draw.tw_mask_y = s.draw.tw_offset_x = s.draw.tw_offset_y = 0;
    s.draw.tex_r = s.draw.tex_g = s.draw.tex_b = 16;
    s.draw.tex_raw = 0;
    s.filter_requested = s.draw.filter = 0;
}

void sw_set_vram(u16* vram) {
    // The pointer is held twice, and both copies have to change together.
    g_sw.vram = vram;
    g_sw.draw.vram = vram;
}

// Leaves the scale as it is, so afterwards the scale can be 2 or more with no shadow;
// sw_view_shadow then returns false. Calling it twice is harmless, as the pointers are nulled.
void sw_free_surfaces() {
    SwState& s = g_sw;
    std::free(s.shadow);
    s.shadow = nullptr;
    for (SwWideSlot& w : s.wide_slots) {
        std::free(w.pixels);
        w = {-1, nullptr};
    }
    // Cleared with the slots, so that sw_view_wide reports no target once their buffers are gone.
    s.wide_target = nullptr;
}

void sw_set_scale(u32 scale) {
    SwState& s = g_sw;
    // The old surfaces were sized for the old scale. They go even when the scale stays the same,
    // and their contents are lost.
    sw_free_surfaces();
    // Limited while still unsigned: a huge value cast first could turn negative and end up as 1.
    // Zero becomes 1.
    s.scale = clamp((i32)(scale > 4 ? 4 : scale), 1, SW_MAX_SCALE);
    if (s.scale >= 2) {
        const std::size_t pixels = (std::size_t)s.scale * SW_VRAM_W * s.scale * SW_VRAM_H;
        s.shadow = (u16*)std::calloc(pixels, sizeof(u16));
        // Without memory the backend falls back to native scale, so a caller learns the scale in
        // force from sw_get_scale.
        if (!s.shadow) s.scale = 1;
    }
    s.scaled_width = s.scale * SW_VRAM_W;
    s.scaled_height = s.scale * SW_VRAM_H;
}

u32 sw_get_scale() { return (u32)g_sw.scale; }

void sw_set_authority_mode(bool on) {
    SwState& s = g_sw;
    s.authority = on;
    // Leaving authority mode brings the requested filter back. The precise and perspective flags
    // are not restored and wait for their next setter call.
    s.draw.filter = on ? 0 : s.filter_requested;
    if (on) s.precise_valid = s.persp_valid = 0;
}

bool sw_is_authority_mode() { return g_sw.authority != 0; }

u32 sw_set_texture_filter(u32 on) {
    SwState& s = g_sw;
    s.filter_requested = on != 0;
    s.draw.filter = s.filter_requested && !s.authority;
    // Returns the request, while sw_get_texture_filter returns what is in force: in authority
    // mode, setting 1 returns 1 here and the getter gives 0.
    return (u32)s.filter_requested;
}

u32 sw_get_texture_filter() { return (u32)g_sw.draw.filter; }

void sw_set_semi_transparency(bool on, u32 mode) {
    g_sw.draw.semi_on = on;
    g_sw.draw.semi_mode = (i32)(mode & 3);
}

void sw_set_mask_bits(bool set_mask, bool check_mask) {
    g_sw.draw.set_mask = set_mask;
    g_sw.draw.check_mask = check_mask;
}

void sw_set_texture_window(u32 value) {
    SwDrawState& d = g_sw.draw;
    // Four 5-bit fields: 0x20823 gives masks 3 and 1 and offsets 2 and 4.
    d.tw_mask_x = value & 31, d.tw_mask_y = (value >> 5) & 31;
    d.tw_offset_x = (value >> 10) & 31, d.tw_offset_y = (value >> 15) & 31;
}

void sw_set_texture_color(u8 r, u8 g, u8 b, bool raw) {
    SwDrawState& d = g_sw.draw;
    d.tex_r = r >> 3, d.tex_g = g >> 3, d.tex_b = b >> 3;
    d.tex_raw = raw;
}

void sw_set_precise_vertices(bool valid, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2) {
    SwState& s = g_sw;
    // The coordinates are stored even when refused, so precise_valid has to be checked before they
    // are used.
    s.precise_valid = valid && !s.authority;
    s.px[0] = x0, s.py[0] = y0, s.px[1] = x1, s.py[1] = y1, s.px[2] = x2, s.py[2] = y2;
}

i32 sw_set_perspective_w(bool valid, f32 w0, f32 w1, f32 w2) {
    SwState& s = g_sw;
    // One weight that is zero, negative or NaN refuses all three; the return value tells the
    // caller whether they were accepted.
    s.persp_valid = valid && !s.authority && w0 > 0.0f && w1 > 0.0f && w2 > 0.0f;
    s.w[0] = w0, s.w[1] = w1, s.w[2] = w2;
    return s.persp_valid;
}

void sw_set_draw_area(i32 left, i32 top, i32 right, i32 bottom) {
    SwState& s = g_sw;
    // The edges are inclusive, hence the limit of size minus 1. Each is clamped on its own, and a
    // left beyond right is not reordered.
    s.draw_left = clamp(left, 0, SW_VRAM_W - 1), s.draw_right = clamp(right, 0, SW_VRAM_W - 1);
    s.draw_top = clamp(top, 0, SW_VRAM_H - 1), s.draw_bottom = clamp(bottom, 0, SW_VRAM_H - 1);
}

void sw_get_draw_area(i32* left, i32* top, i32* right, i32* bottom) {
    *left = g_sw.draw_left, *top = g_sw.draw_top;
    *right = g_sw.draw_right, *bottom = g_sw.draw_bottom;
}

// The command processor applies the drawing offset itself.
static void sw_set_draw_offset(i32, i32) {}

SwSurface sw_view_vram() {
    const SwState& s = g_sw;
    return {s.vram, SW_VRAM_W, SW_VRAM_H, 1, s.draw_left, s.draw_top, s.draw_right, s.draw_bottom};
}

bool sw_view_shadow(SwSurface* out) {
    const SwState& s = g_sw;
    if (!s.shadow) return false;
    // A VRAM column c covers shadow columns k * c to k * c + k - 1, so at scale 2 a right edge of
    // 319 becomes 639.
    const i32 k = s.scale;
    *out = {s.shadow, s.scaled_width, s.scaled_height, k, k * s.draw_left, k * s.draw_top,
            k * s.draw_right + k - 1, k * s.draw_bottom + k - 1};
    return true;
}

bool sw_view_wide(SwSurface* out) {
    const SwState& s = g_sw;
    if (!s.wide_target) return false;
    // The horizontal clips are margins from either side in unscaled columns, independent of the
    // draw area: width 400 with a right margin of 10 at scale 2 ends at 2 * 390 - 1 = 779. The
    // rows do follow the draw area.
    const i32 k = s.scale;
    *out = {s.wide_target, k * s.wide_width, k * SW_VRAM_H, k, k * s.wide_clip_left,
            k * s.draw_top, k * (s.wide_width - s.wide_clip_right) - 1, k * s.draw_bottom + k - 1};
    return true;
}

// Filled by position, so the order has to match the fields of RendererBackend. Swapping entries of
// equal signature, such as sw_get_scale and sw_get_texture_filter, would still compile.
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
