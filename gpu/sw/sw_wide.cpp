// Native-wide surfaces: one per display buffer (keyed by its VRAM x origin),
// each wide_width x 512 VRAM pixels at the internal scale, holding the
// display picture with `wide_extra` extra columns on either side.
#include <algorithm>
#include <cstdlib>

#include "gpu/sw/sw_backend.h"
#include "gpu/sw/sw_state.h"

// Hands out one zeroed pixel buffer per key from a fixed table of slots, allocated at the first
// request for that key. sw_configure_wide_surface must set a width first, and a new width frees
// every buffer. Buffer size and row length both come from wide_width and scale in g_sw, so neither
// may change while a slot holds pixels. Target and fill calls allocate on demand; the two ARGB
// read-outs only look a key up and return 0 when it has no buffer.
static void free_wide() {
    SwState& s = g_sw;
    for (SwWideSlot& w : s.wide_slots) {
        std::free(w.pixels);
        w = {-1, nullptr};
    }
    // The target may point into a buffer just freed, so it is dropped with them.
    s.wide_target = nullptr;
}

void sw_configure_wide_surface(u32 width, u32 extra) {
    SwState& s = g_sw;
    if ((i32)width <= 0) {
        free_wide();
        s.wide_width = s.wide_extra = 0;
        return;
    }
    // The extra columns lie inside the width and do not enter the buffer size, so an unchanged
    // width keeps the buffers and their pixels.
    if ((i32)width == s.wide_width) {
        s.wide_extra = (i32)extra;
        return;
    }
    free_wide();
    s.wide_width = (i32)width;
    s.wide_extra = (i32)extra;
}

void sw_set_wide_window(bool on, i32 x_offset, i32 left_clip, i32 right_clip) {
    SwState& s = g_sw;
    // sw_wide_x adds the offset without looking at wide_window_on, so switching off has to zero
    // it.
    if (!on) x_offset = left_clip = right_clip = 0;
    if (s.wide_window_on == (i32)on && s.wide_x_offset == x_offset &&
        s.wide_clip_left == left_clip && s.wide_clip_right == right_clip)
        return;
    s.wide_window_on = on;
    s.wide_x_offset = x_offset, s.wide_clip_left = left_clip, s.wide_clip_right = right_clip;
}

// Pixels are tested as well as the key, because freed slots carry key -1 and would otherwise match
// a request for -1.
static SwWideSlot* find_slot(i32 key) {
    for (SwWideSlot& w : g_sw.wide_slots)
        if (w.pixels && w.key == key) return &w;
    return nullptr;
}

u16* sw_get_wide_surface(i32 key) {
    SwState& s = g_sw;
    if (s.wide_width <= 0) return nullptr;
    if (SwWideSlot* found = find_slot(key)) return found->pixels;
    for (SwWideSlot& w : s.wide_slots) {
        if (w.pixels) continue;
        const std::size_t n = (std::size_t)s.wide_width * s.scale * SW_VRAM_H * s.scale;
        w.pixels = (u16*)std::calloc(n, sizeof(u16));
        if (!w.pixels) return nullptr;
        w.key = key;
        return w.pixels;
    }
    // No slot is evicted: with four other keys in use, a fifth gets null.
    return nullptr;
}

i32 sw_begin_wide_target(u32 key) {
    g_sw.wide_target = sw_get_wide_surface((i32)key);
    g_sw.wide_target_key = (i32)key;
    return g_sw.wide_target != nullptr;
}

void sw_end_wide_target() { g_sw.wide_target = nullptr; }

// Rows of the key's surface covering VRAM rows y .. y + h - 1, columns
// [c0, c1) in surface pixels.
static void fill_wide(u16* surface, i32 y, i32 h, i32 c0, i32 c1, u16 color) {
    const SwState& s = g_sw;
    const i32 k = s.scale, width = s.wide_width * k;
    // Rows are cut off at the edges, not wrapped: y 500, h 20 at scale 2 fills rows 1000 to 1023.
    // Columns are not clipped, so callers must pass them in range.
    const i32 r0 = std::max(0, y * k), r1 = std::min((y + h) * k, SW_VRAM_H * k);
    for (i32 r = r0; r < r1; ++r) std::fill(surface + (std::size_t)r * width + c0,
                                            surface + (std::size_t)r * width + c1, color);
}

void sw_fill_wide_rows(i32 key, i32 y, i32 h, u16 color) {
    if (u16* surface = sw_get_wide_surface(key))
        fill_wide(surface, y, h, 0, g_sw.wide_width * g_sw.scale, color);
}

void sw_fill_wide_columns(i32 key, i32 y, i32 h, u16 color, u32 sides) {
    const SwState& s = g_sw;
    const i32 e = s.scale * s.wide_extra, width = s.scale * s.wide_width;
    // Strips that meet would leave no picture between them. Width 400, extra 40 at scale 2 gives
    // columns 0 to 79 and 720 to 799.
    if (e <= 0 || 2 * e >= width) return;
    u16* surface = sw_get_wide_surface(key);
    if (!surface) return;
    if (sides & 1) fill_wide(surface, y, h, 0, e, color);
    if (sides & 2) fill_wide(surface, y, h, width - e, width, color);
}

i32 sw_render_wide_display(u32* out, i32 stride, i32 key, i32 y, i32 h) {
    const SwState& s = g_sw;
    const SwWideSlot* slot = find_slot(key);
    if (!slot || s.wide_width <= 0 || !out || h <= 0) return 0;
    const i32 k = s.scale, width = s.wide_width * k, last = SW_VRAM_H * k - 1;
    if (stride < width * 4) return 0;   // a line would run into the next
    for (i32 i = 0; i < h * k; ++i) {
        // Rows past the end repeat the last one: y 510, h 4 at scale 1 reads 510, 511, 511, 511.
        const i32 r = std::clamp(y * k + i, 0, last);
        const u16* in = slot->pixels + (std::size_t)r * width;
        u32* line = (u32*)((u8*)out + (std::ptrdiff_t)i * stride);
        for (i32 j = 0; j < width; ++j) line[j] = sw_argb(in[j]);
    }
    return h * k;   // lines, as every backend reports them
}

i32 sw_wide_dump_full(u32* out, i32 capacity, u32* width_out, u32* height_out, i32 key) {
    const SwState& s = g_sw;
    const SwWideSlot* slot = find_slot(key);
    if (!slot || s.wide_width <= 0 || !out) return 0;
    const i32 k = s.scale;
    const s64 width = (s64)s.wide_width * k, height = (s64)SW_VRAM_H * k;
    // Capacity counts pixels, not bytes. When it is too small nothing is written, the size outputs
    // included.
    if ((s64)capacity < width * height) return 0;
    for (s64 i = 0; i < width * height; ++i) out[i] = sw_argb(slot->pixels[i]);
    if (width_out) *width_out = (u32)width;
    if (height_out) *height_out = (u32)height;
    return (i32)(width * height);
}
