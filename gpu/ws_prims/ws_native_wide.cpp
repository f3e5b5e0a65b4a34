// Native-wide moves of 2D primitives: the renderer draws onto a surface
// wider than the display by the extra columns on each side, so HUD corners
// may shift into the margins, a full-screen backdrop is stretched over
// both, a full-view rectangle is widened, and the draw area's clip is
// widened when it targets the displayed buffer.
#include "gpu/widescreen/display_info.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/setup/setup.h"
#include "gpu/widescreen/ws_state.h"

constexpr u32 PHYS_MASK = 0x1FFFFFFFu;
constexpr i32 BACKDROP_EDGE = 24;         // how near the view's edges a backdrop reaches
constexpr i32 BACKDROP_MIN_HEIGHT = 64;   // backdrops are taller than 63 lines

// Native wide on a frame that is not native 4:3: the extra columns per
// side, else 0. The mode test goes first, so other modes pay nothing.
static i32 wide_extra() {
    if (g_ws.s.mode != 2) return 0;
    const i32 e = ws_get_nw_extra();
    return e > 0 && !ws_is_native_43_frame() ? e : 0;
}

static bool sprite_tagging_on() { return g_ws.s.sprite_anchor_addr != 0; }

static i32 display_lines() {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return d.height > 0 ? d.height : 240;
}

i32 ws_hud_shift(i32 left_x, i32 width) {
    const i32 e = wide_extra();
    if (e <= 0) return 0;
    const WsSettings& s = g_ws.s;
    const u32 src = g_gpu.gp0_cmd_source_addr & PHYS_MASK;
    const bool left_hud_packet = s.nw_left_hud_packet_lo < s.nw_left_hud_packet_hi &&
                                 src >= s.nw_left_hud_packet_lo && src < s.nw_left_hud_packet_hi;
    if (!left_hud_packet && !s.nw_hud_corners) return 0;
    if (sprite_tagging_on() && ws_prim_sources().is_tagged_command()) return 0;
    const i32 origin = ws_get_split_origin_x(), view = ws_get_view_width();
    const i32 t = 6 * (left_x - origin) + 3 * width;   // six times the centre
    if (t < 2 * view) return -e;
    if (t > 4 * view) return e;
    return 0;
}

void ws_shift_polygon(i32* xs, i32 count) {
    if (g_ws.s.mode != 2 || sprite_tagging_on()) return;
    i32 min_x = xs[0], max_x = xs[0];
    for (i32 i = 1; i < count; ++i) {
        min_x = xs[i] < min_x ? xs[i] : min_x;
        max_x = xs[i] > max_x ? xs[i] : max_x;
    }
    const i32 dx = ws_hud_shift(min_x, max_x - min_x);
    if (dx == 0) return;
    for (i32 i = 0; i < count; ++i) xs[i] += dx;
}

static bool near(i32 v, i32 edge) { return v - edge <= BACKDROP_EDGE && edge - v <= BACKDROP_EDGE; }

void ws_stretch_backdrop_quad(i32* xs, i32* ys) {
    if (!g_ws.s.nw_backdrop) return;
    const i32 e = wide_extra();
    if (e < 1) return;
    i32 x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (i32 i = 1; i < 4; ++i) {
        x0 = xs[i] < x0 ? xs[i] : x0, x1 = xs[i] > x1 ? xs[i] : x1;
        y0 = ys[i] < y0 ? ys[i] : y0, y1 = ys[i] > y1 ? ys[i] : y1;
    }
    const i32 origin = ws_get_split_origin_x(), view = ws_get_view_width();
    if (view <= 0 || x0 > origin + BACKDROP_EDGE || x1 < origin + view - BACKDROP_EDGE ||
        y1 - y0 < BACKDROP_MIN_HEIGHT)
        return;
    for (i32 i = 0; i < 4; ++i)
        if (!(near(xs[i], x0) || near(xs[i], x1)) || !(near(ys[i], y0) || near(ys[i], y1))) return;
    // About the view's centre, by (view + 2e) / view, halves away from zero.
    const i32 c = origin + view / 2, wide = view + 2 * e;
    for (i32 i = 0; i < 4; ++i) {
        const s64 d = (s64)(xs[i] - c) * wide;
        xs[i] = c + (i32)((d + (d < 0 ? -(view / 2) : view / 2)) / view);
    }
}

void ws_extend_full_view_rect(i32* x, i32 y, i32* w, i32 h) {
    const i32 e = wide_extra();
    if (e <= 0) return;
    const i32 origin = ws_get_split_origin_x(), view = ws_get_view_width();
    if (*x <= origin && y <= 0 && *x + *w >= origin + view && y + h >= display_lines()) {
        *x -= e;
        *w += 2 * e;
    }
}

i32 ws_draw_area_extra() {
    if (wide_extra() <= 0) return 0;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (ws_draw_area_targets_split_half(d) || ws_draw_area_targets_display(d) ||
        gpu_is_display_buffer(g_gpu.draw_area_left))
        return ws_get_nw_extra();
    return 0;
}
