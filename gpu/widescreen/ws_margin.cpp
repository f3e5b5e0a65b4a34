// The widening margin and the native-wide widths, evaluated afresh at every
// call: callers ask per primitive and per widened guest instruction, so the
// divisions are kept out of the common path (the mode-1 margin comes from
// configure; the native-wide extra is recomputed only when the display
// width or the aspect changed).
#include "gpu/widescreen/display_info.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/widescreen/ws_state.h"

namespace {
// Display width as the display registers give it, keyed by those registers.
struct WidthCache {
    bool valid;
    u32 hres1, hres2, x1, x2;
    i32 width;
};
WidthCache s_width;

// Native-wide extra columns for a display width and aspect.
struct ExtraCache {
    bool valid;
    i32 vw, w, h;
    i32 extra;
};
ExtraCache s_extra;

bool wider_than_43() { return 3 * (s64)g_ws.s.aspect_w > 4 * (s64)g_ws.s.aspect_h; }
}  // namespace

i32 ws_display_view_width() {
    const GpuState& g = g_gpu;
    WidthCache& c = s_width;
    if (!c.valid || c.hres1 != g.hres1 || c.hres2 != g.hres2 || c.x1 != g.h_display_x1 || c.x2 != g.h_display_x2) {
        GpuDisplayInfo d;
        gpu_get_display_info(&d);
        c = {true, g.hres1, g.hres2, g.h_display_x1, g.h_display_x2, d.width > 0 ? d.width : 320};
    }
    return c.width;
}

// vw * (3W/4H - 1) / 2, rounded half up.
i32 ws_get_nw_extra() {
    const WsSettings& s = g_ws.s;
    if (s.mode != 2 || !wider_than_43()) return 0;
    if (s.split_on) {
        i32 extra = 0;
        if (ws_get_split_geometry(nullptr, nullptr, nullptr, &extra)) return extra;
    }
    const i32 vw = ws_display_view_width();
    ExtraCache& c = s_extra;
    if (!c.valid || c.vw != vw || c.w != s.aspect_w || c.h != s.aspect_h) {
        const s64 w = s.aspect_w, h = s.aspect_h;
        c = {true, vw, s.aspect_w, s.aspect_h, (i32)(((3 * w - 4 * h) * vw + 4 * h) / (8 * h))};
    }
    return c.extra;
}

// Steps 2 to 5 of the margin: everything but the pass gate.
static i32 margin_ungated() {
    const WsSettings& s = g_ws.s;
    if (s.mode == 2 && wider_than_43()) return ws_get_nw_extra() + s.guard_pixels;
    if (s.squash_num == s.squash_den) return 0;
    if (ws_is_native_43_frame()) return 0;
    return g_ws.squash_margin + s.guard_pixels;
}

i32 ws_get_margin() { return g_ws.s.pass_gate ? 0 : margin_ungated(); }

i32 ws_get_site_margin() {
    const i32 m = ws_get_margin();
    return m > 0 ? m + g_ws.s.activation_guard_pixels : 0;
}

bool ws_is_precise_nclip_active() {
    return g_ws.s.precise_nclip && !g_ws.s.pass_gate && margin_ungated() > 0;
}

i32 ws_get_nw_extra_total() { return ws_is_native_wide_frame() ? 2 * ws_get_nw_extra() : 0; }

i32 ws_get_render_width() {
    i32 widened = 0;
    if (g_ws.s.split_on && ws_get_split_geometry(nullptr, nullptr, &widened, nullptr)) return widened;
    const i32 vw = ws_display_view_width();
    return ws_is_native_wide_frame() ? vw + 2 * ws_get_nw_extra() : vw;
}

i32 ws_get_view_width() {
    i32 half = 0;
    if (g_ws.s.split_on && ws_get_split_geometry(nullptr, &half, nullptr, nullptr)) return half;
    return ws_display_view_width();
}

i32 ws_get_present_view_width() { return ws_get_view_width(); }
