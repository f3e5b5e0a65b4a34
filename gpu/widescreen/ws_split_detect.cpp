// Split-half detection: a side-by-side two-player picture draws each half
// with its own draw area. After every draw-area change the area is compared
// with the halves of the display; the VBlank ages what was seen (gpu_state).
#include "gpu/widescreen/display_info.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/setup/setup.h"

constexpr i32 MIN_SPLIT_WIDTH = 256, MIN_SPLIT_LINES = 128;
constexpr i32 NARROW_WIDTH = 288;         // below this the tolerance is fixed
constexpr i32 NARROW_TOLERANCE = 8;

static i32 s_seen_width = -1, s_seen_height = -1;   // display size of the last test

// An even-width 15-bit display of useful size, shown and inside VRAM.
static bool splittable(const GpuDisplayInfo& d) {
    return d.width >= MIN_SPLIT_WIDTH && (d.width & 1) == 0 && d.height >= MIN_SPLIT_LINES &&
           !d.depth24 && !d.disabled && d.display_x + d.width <= (i32)VRAM_WIDTH &&
           d.display_y + d.height <= (i32)VRAM_HEIGHT;
}

void ws_detect_split_half() {
    const GpuState& g = g_gpu;
    const i32 left = (i32)g.draw_area_left, right = (i32)g.draw_area_right;
    if (left >= right || g.draw_area_top >= g.draw_area_bottom) return;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (!splittable(d)) return;
    if (d.width != s_seen_width || d.height != s_seen_height) {
        gpu_clear_split_halves_drawn();   // halves of another picture
        s_seen_width = d.width, s_seen_height = d.height;
    }
    gpu_note_split_extent((u16)d.width, (u16)d.height);
    const i32 l = d.width < NARROW_WIDTH ? NARROW_TOLERANCE : d.width / 32;
    const i32 x = d.display_x, c = x + d.width / 2;
    if (left <= x + l && right >= c - l - 1 && right <= c + l - 1) gpu_note_split_half_drawn(0);
    if (left >= c - l && left <= c + l && right >= x + d.width - l - 1) gpu_note_split_half_drawn(1);
}
