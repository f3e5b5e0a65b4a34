// Save-state chunk 7: the GPU register file and GP0 port state. VRAM is
// chunk 8, which the save-state code copies itself.
//
// Payload: 288 bytes, little-endian, packed, in the field order of GpuState:
//   0 texpage_x .. 140 gp0_state   36 x u32 (the draw offsets as i32)
// 144 gp0_cmd_buf[16] u32          208 gp0_words_collected   212 gp0_words_needed
// 216 gp0_next_source_addr         220 gp0_cmd_source_addr
// 224 polyline_color u16           226 polyline_prev_x i32   230 polyline_prev_y i32
// 234 polyline_prev_c u16          236 polyline_semi_trans   240 polyline_has_prev
// 244 vram_write_x, y, w, h, col, row u16                    256 vram_write_remaining i32
// 260 vram_read_active             264 vram_read_x, y, w, h, col, row u16
// 276 display24_upload_extent      280 display24_hold_frames i32
// 284 display24_last_height
// The container's version covers the layout; there is none of its own. A
// load refuses any field outside what the GPU's commands can set.
#include <cstddef>

#include "core/time/vblank.h"
#include "gpu/commands/gpu.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/renderer/renderer.h"
#include "gpu/widescreen/widescreen.h"

namespace {

// `count` consecutive GpuState members of one width.
struct FieldRun {
    std::size_t offset;
    u8 width;
    u8 count;
};

}  // namespace

#define RUN(first, width, count) {offsetof(GpuState, first), width, count}
static const FieldRun k_fields[] = {
    RUN(texpage_x, 4, 36),                  // registers up to gp0_state
    RUN(gp0_cmd_buf, 4, GP0_FIFO_WORDS),
    RUN(gp0_words_collected, 4, 4),         // .. gp0_cmd_source_addr
    RUN(polyline_color, 2, 1),
    RUN(polyline_prev_x, 4, 2),
    RUN(polyline_prev_c, 2, 1),
    RUN(polyline_semi_trans, 4, 2),
    RUN(vram_write_x, 2, 6),
    RUN(vram_write_remaining, 4, 1),
    RUN(vram_read_active, 4, 1),
    RUN(vram_read_x, 2, 6),
    RUN(display24_upload_extent, 4, 3),
};
#undef RUN

// Each run must be contiguous in GpuState.
static_assert(offsetof(GpuState, gp0_state) == offsetof(GpuState, texpage_x) + 35 * 4);
static_assert(offsetof(GpuState, gp0_cmd_source_addr) ==
              offsetof(GpuState, gp0_words_collected) + 3 * 4);
static_assert(offsetof(GpuState, polyline_prev_y) == offsetof(GpuState, polyline_prev_x) + 4);
static_assert(offsetof(GpuState, polyline_has_prev) ==
              offsetof(GpuState, polyline_semi_trans) + 4);
static_assert(offsetof(GpuState, vram_write_row) == offsetof(GpuState, vram_write_x) + 5 * 2);
static_assert(offsetof(GpuState, vram_read_row) == offsetof(GpuState, vram_read_x) + 5 * 2);
static_assert(offsetof(GpuState, display24_last_height) ==
              offsetof(GpuState, display24_upload_extent) + 2 * 4);

// One walk serves size, save and load: with `out` fields are written, with
// `in` read, with neither only counted. A field past `size` ends the walk.
static bool walk(GpuState* s, u8* out, const u8* in, u32 size, u32* total) {
    u32 at = 0;
    for (const FieldRun& run : k_fields) {
        u8* field = reinterpret_cast<u8*>(s) + run.offset;
        for (u32 i = 0; i < run.count; ++i, field += run.width) {
            if ((out || in) && at + run.width > size) return false;
            u32 v = 0;
            if (out) {
                v = run.width == 4 ? *reinterpret_cast<u32*>(field) : *reinterpret_cast<u16*>(field);
                for (u32 b = 0; b < run.width; ++b) out[at + b] = (u8)(v >> (8 * b));
            } else if (in) {
                for (u32 b = 0; b < run.width; ++b) v |= (u32)in[at + b] << (8 * b);
                if (run.width == 4) *reinterpret_cast<u32*>(field) = v;
                else *reinterpret_cast<u16*>(field) = (u16)v;
            }
            at += run.width;
        }
    }
    *total = at;
    return true;
}

u32 gpu_get_state_size() {
    GpuState scratch{};
    u32 total = 0;
    walk(&scratch, nullptr, nullptr, 0, &total);
    return total;
}

void gpu_save_state(u8* buf) {
    u32 total = 0;
    walk(&g_gpu, buf, nullptr, gpu_get_state_size(), &total);
}

// The largest value of each register field that GP0 and GP1 can set; the
// set-up and the rasteriser count on these ranges (an offset far out of its
// 11 bits overflows their arithmetic).
struct FieldLimit {
    std::size_t offset;
    u32 max;
};
#define LIMIT(field, max) {offsetof(GpuState, field), max}
static const FieldLimit k_limits[] = {
    LIMIT(texpage_x, 15), LIMIT(texpage_y, 1), LIMIT(semi_transparency, 3), LIMIT(texpage_colors, 3),
    LIMIT(dither_enabled, 1), LIMIT(draw_to_display, 1), LIMIT(texture_disable, 1 | GPU_TEXTURE_DISABLE_ALLOWED),
    LIMIT(texture_window_value, 0xFFFFF), LIMIT(set_mask_bit, 1), LIMIT(check_mask_bit, 1),
    LIMIT(interlace_field, 1), LIMIT(reverse_flag, 1), LIMIT(draw_area_left, 0x3FF),
    LIMIT(draw_area_top, 0x3FF), LIMIT(draw_area_right, 0x3FF), LIMIT(draw_area_bottom, 0x3FF),
    LIMIT(hres1, 3), LIMIT(hres2, 1), LIMIT(vres, 1), LIMIT(video_mode, 1), LIMIT(display_depth, 1),
    LIMIT(vertical_interlace, 1), LIMIT(display_disabled, 1), LIMIT(irq1_flag, 1),
    LIMIT(dma_direction, 3), LIMIT(lcf, 1), LIMIT(display_area_x, 0x3FF), LIMIT(display_area_y, 0x1FF),
    LIMIT(h_display_x1, 0xFFF), LIMIT(h_display_x2, 0xFFF), LIMIT(v_display_y1, 0x3FF),
    LIMIT(v_display_y2, 0x3FF), LIMIT(polyline_semi_trans, 1), LIMIT(display24_upload_extent, VRAM_WIDTH),
    LIMIT(display24_last_height, 0x3FF),
};
#undef LIMIT

static bool in_range(i32 v, i32 lo, i32 hi) { return v >= lo && v <= hi; }

static bool registers_are_sound(const GpuState& s) {
    for (const FieldLimit& l : k_limits)
        if (*reinterpret_cast<const u32*>(reinterpret_cast<const u8*>(&s) + l.offset) > l.max) return false;
    // Signed 11-bit offsets; a polyline's last vertex is an 11-bit vertex
    // plus the offset.
    if (!in_range(s.draw_offset_x, -1024, 1023) || !in_range(s.draw_offset_y, -1024, 1023)) return false;
    if (!in_range(s.polyline_prev_x, -2048, 2046) || !in_range(s.polyline_prev_y, -2048, 2046)) return false;
    if (s.polyline_color > 0x7FFF || s.polyline_prev_c > 0x7FFF) return false;
    if (!in_range(s.display24_hold_frames, 0, 3)) return false;
    // Transfer rectangles keep their place and size after they end.
    if (s.vram_write_x >= VRAM_WIDTH || s.vram_write_y >= VRAM_HEIGHT || s.vram_write_w > VRAM_WIDTH ||
        s.vram_write_h > VRAM_HEIGHT)
        return false;
    if (s.vram_read_x >= VRAM_WIDTH || s.vram_read_y >= VRAM_HEIGHT || s.vram_read_w > VRAM_WIDTH ||
        s.vram_read_h > VRAM_HEIGHT)
        return false;
    return true;
}

// The port indices, phases and transfer sizes address the 16-word FIFO and
// VRAM; a state whose values the running GPU could never produce is refused.
static bool port_state_is_sound(const GpuState& s) {
    if (s.gp0_state > GP0_SHADED_POLYLINE) return false;
    if (s.gp0_words_needed > 12 || s.gp0_words_collected > s.gp0_words_needed) return false;
    if (s.gp0_state == GP0_COLLECTING &&
        (s.gp0_words_collected == 0 || s.gp0_words_collected == s.gp0_words_needed ||
         s.gp0_words_needed != gp0_command_words(s.gp0_cmd_buf[0] >> 24)))
        return false;
    if (s.polyline_has_prev > 3 || (s.gp0_state == GP0_FLAT_POLYLINE && s.polyline_has_prev > 2))
        return false;
    if (s.gp0_state == GP0_CPU_TO_VRAM) {
        if (s.vram_write_w < 1 || s.vram_write_w > VRAM_WIDTH || s.vram_write_h < 1 ||
            s.vram_write_h > VRAM_HEIGHT || s.vram_write_col >= s.vram_write_w ||
            s.vram_write_row >= s.vram_write_h)
            return false;
        // Sizes checked first: their product then fits.
        const i32 words = (i32)(((u32)s.vram_write_w * s.vram_write_h + 1) / 2);
        if (s.vram_write_remaining < 1 || s.vram_write_remaining > words) return false;
    }
    if (s.vram_read_active > 1) return false;
    if (s.vram_read_active &&
        (s.vram_read_w < 1 || s.vram_read_w > VRAM_WIDTH || s.vram_read_h < 1 ||
         s.vram_read_h > VRAM_HEIGHT || s.vram_read_col >= s.vram_read_w ||
         s.vram_read_row >= s.vram_read_h))
        return false;
    return true;
}

bool gpu_load_state(const u8* buf, u32 size) {
    if (!buf || size != gpu_get_state_size()) return false;
    GpuState next = g_gpu;
    u32 total = 0;
    if (!walk(&next, nullptr, buf, size, &total) || !registers_are_sound(next) ||
        !port_state_is_sound(next))
        return false;
    g_gpu = next;
    set_video_standard(g_gpu.video_mode & 1);
    ws_reset_frame_history();
    renderer_set_draw_area((i32)g_gpu.draw_area_left, (i32)g_gpu.draw_area_top,
                           (i32)g_gpu.draw_area_right, (i32)g_gpu.draw_area_bottom);
    renderer_set_dither(g_gpu.dither_enabled != 0);
    renderer_hd_upload(g_gpu.gp0_state == GP0_CPU_TO_VRAM);   // reopen a transfer in flight
    ws_update_wide_target();
    return true;
}
