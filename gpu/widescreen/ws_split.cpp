// The split view (one half of a side-by-side picture shown widened to the
// window) and the choice of the backend's wide render target.
#include <algorithm>

#include "gpu/widescreen/display_info.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/renderer/renderer.h"
#include "gpu/widescreen/ws_state.h"

// Works out which half of a side-by-side picture is shown and how wide it becomes, then decides
// whether current drawing goes to the backend's wide surface. The geometry is derived from the
// settings and display registers on every call, so nothing here can go stale.
// ws_update_wide_target has to run again whenever the mode, split or draw area changes.
constexpr u8 SPLIT_HALF_MAX_AGE = 8;   // frames since a half was last drawn

bool ws_is_split_state_active() {
    if (gpu_get_split_half_age(0) > SPLIT_HALF_MAX_AGE || gpu_get_split_half_age(1) > SPLIT_HALF_MAX_AGE)
        return false;
    const WsStateWord& w = g_ws.local_viewport;
    if (w.addr == 0 || w.count == 0) return true;
    return ws_state_word_matches(w);
}

static bool plain_display(const GpuDisplayInfo& d) { return !d.depth24 && !d.disabled; }

bool ws_get_split_geometry(i32* origin_x, i32* half_width, i32* widened_width, i32* extra_per_side) {
    const WsSettings& s = g_ws.s;
    // Cross-multiplying compares the aspect with 4:3 without a division; exactly 4:3 is refused
    // too.
    if (!s.split_on || s.mode != 2 || 3 * (s64)s.aspect_w <= 4 * (s64)s.aspect_h) return false;
    if (!ws_is_split_state_active()) return false;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (d.width < 2 || (d.width & 1) || d.height == 0 || !plain_display(d)) return false;
    const i32 half = d.width / 2;
    // The half is widened to what the whole display would span at the window aspect, rounded to
    // nearest. For 640 columns at 16:9, full is 853, e is 533 and extra is 266, so the 320-column
    // half becomes 852.
    const i32 full = (i32)(((s64)d.width * s.aspect_w * 3 + 2 * (s64)s.aspect_h) / (4 * (s64)s.aspect_h));
    const i32 e = std::max(full, half) - half;
    const i32 extra = e / 2;
    // Outputs are written even if the final test fails, but left untouched by the earlier returns,
    // so callers must check the result.
    if (origin_x) *origin_x = d.display_x + (s.show_right_half ? half : 0);
    if (half_width) *half_width = half;
    if (widened_width) *widened_width = half + 2 * extra;
    if (extra_per_side) *extra_per_side = extra;
    return e > 1;
}

i32 ws_get_split_origin_x() {
    i32 origin = 0;
    return ws_get_split_geometry(&origin, nullptr, nullptr, nullptr) ? origin : 0;
}

i32 ws_get_split_render_width() {
    i32 widened = 0;
    return ws_get_split_geometry(nullptr, nullptr, &widened, nullptr) ? widened : 0;
}

// The right edge is inclusive but x + width is not: an area covering 0 to 319 misses a half that
// starts at 320.
static bool overlaps(i32 left, i32 right, i32 x, i32 width) { return right >= x && left < x + width; }

bool ws_draw_area_targets_split_half(const GpuDisplayInfo& d) {
    const GpuState& g = g_gpu;
    i32 origin = 0, half = 0;
    if (!ws_get_split_geometry(&origin, &half, nullptr, nullptr)) return false;
    return half > 0 && d.height > 0 && overlaps((i32)g.draw_area_left, (i32)g.draw_area_right, origin, half) &&
           g.draw_area_bottom >= g.draw_area_top;
}

bool ws_draw_area_targets_display(const GpuDisplayInfo& d) {
    const GpuState& g = g_gpu;
    return plain_display(d) && d.width > 0 && d.height > 0 &&
           overlaps((i32)g.draw_area_left, (i32)g.draw_area_right, d.display_x, d.width) &&
           overlaps((i32)g.draw_area_top, (i32)g.draw_area_bottom, d.display_y, d.height);
}

void ws_update_wide_target() {
    if (!ws_is_native_wide_frame()) {
        renderer_set_wide_window(false, 0, 0, 0);
        renderer_end_wide_target();
        return;
    }
    // Sized before any target begins; an active split supplies its own widened width and extra
    // here.
    renderer_configure_wide_surface((u32)ws_get_render_width(), (u32)ws_get_nw_extra());
    const GpuState& g = g_gpu;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (ws_draw_area_targets_split_half(d)) {
        renderer_begin_wide_target((u32)ws_get_split_origin_x());
        return;
    }
    // With the split on, drawing outside the shown half must stop here, or the display test below
    // would send the other half to the wide surface.
    if (g_ws.s.split_on) {
        renderer_end_wide_target();
        return;
    }
    if (ws_draw_area_targets_display(d)) {
        renderer_begin_wide_target((u32)d.display_x);
        return;
    }
    if (gpu_is_display_buffer(g.draw_area_left)) {
        renderer_begin_wide_target(g.draw_area_left);
        return;
    }
    renderer_end_wide_target();
}
