// Widescreen engine settings: the setters start-up calls with the game
// configuration, and the aspect apply's configuration of mode and ratio.
#include <algorithm>

#include "devices/pgxp.h"
#include "devices/pgxp_geometry.h"
#include "gpu/dl_index/display_list_index.h"
#include "gpu/commands/gpu.h"
#include "gpu/widescreen/ws_state.h"

// Holds the engine's settings in the one shared g_ws object and hands them out through plain
// getters. Start-up setters overwrite single fields, while ws_configure derives the squash ratio
// and the mode-1 margin once, so later margin queries need no division. A setter whose value feeds
// a decision made elsewhere stores it first and then triggers that decision, such as the wide
// target or vertex tracking.
constexpr u32 PHYS_MASK = 0x1FFFFFFFu;
constexpr i32 MAX_GUARD_PIXELS = 256;

// Starting at 4:3 and 1:1 instead of zeros gives ws_get_squash_ratio a usable divisor, and leaves
// x unchanged, before ws_configure has run.
static WsEngine make_engine() {
    WsEngine e{};
    e.s.aspect_w = 4, e.s.aspect_h = 3;
    e.s.squash_num = e.s.squash_den = 1;
    return e;
}
WsEngine g_ws = make_engine();

const WsSettings& ws_settings() { return g_ws.s; }
i32 ws_get_mode() { return g_ws.s.mode; }
bool ws_is_clear_reveal() { return g_ws.s.clear_reveal; }
bool ws_is_hud_sprt_squash() { return g_ws.s.hud_sprt_squash; }
bool ws_is_nw_flat_backdrop() { return g_ws.s.nw_flat_backdrop; }
bool ws_is_pass_gated() { return g_ws.s.pass_gate; }

// Swapped on purpose: the stored pair is the widening 3W:4H, while primitives are scaled by its
// inverse. At 16:9 the stored 4:3 comes out as 3/4.
void ws_get_squash_ratio(i32* num, i32* den) {
    *num = g_ws.s.squash_den;
    *den = g_ws.s.squash_num;
}

void ws_get_aspect(i32* w, i32* h) {
    *w = g_ws.s.aspect_w;
    *h = g_ws.s.aspect_h;
}

bool ws_is_split_on() { return g_ws.s.split_on; }

void ws_set_auto_ui_squash(bool on) {
    g_ws.s.auto_ui_squash = on;
    ws_index_reset();
}
void ws_set_auto_ui_in_place(bool on) { g_ws.s.auto_ui_in_place = on; }
void ws_set_auto_ui_proportional(bool on) { g_ws.s.auto_ui_proportional = on; }
void ws_set_full_2d(bool on) { g_ws.s.full_2d = on; }
void ws_set_gte_game_mode(bool on) { g_ws.s.gte_game_mode = on; }
void ws_set_nw_hud_corners(bool on) { g_ws.s.nw_hud_corners = on; }
void ws_set_nw_backdrop(bool on) { g_ws.s.nw_backdrop = on; }
void ws_set_nw_flat_backdrop(bool on) { g_ws.s.nw_flat_backdrop = on; }
void ws_set_nw_phase_backdrop(bool on) { g_ws.s.nw_phase_backdrop = on; }
void ws_set_clear_reveal(bool on) { g_ws.s.clear_reveal = on; }
void ws_set_split_native_wide(bool on) { g_ws.s.split_native_wide = on; }
void ws_set_pass_gate(bool on) { g_ws.s.pass_gate = on; }

void ws_set_precise_nclip(bool on) {
    g_ws.s.precise_nclip = on;
    ws_update_vertex_tracking();
}

// The mask drops the top three address bits, so 0x80012345 and 0x00012345 store the same bound.
void ws_set_nw_left_hud_packet_range(u32 lo, u32 hi) {
    g_ws.s.nw_left_hud_packet_lo = lo & PHYS_MASK;
    g_ws.s.nw_left_hud_packet_hi = hi & PHYS_MASK;
}

void ws_set_nw_textured_edges(bool on, i32 scale) {
    g_ws.s.nw_textured_edges = on;
    g_ws.s.nw_textured_edge_scale = scale;
}

void ws_set_guard_pixels(i32 pixels) { g_ws.s.guard_pixels = std::clamp(pixels, 0, MAX_GUARD_PIXELS); }
void ws_set_activation_guard_pixels(i32 pixels) {
    g_ws.s.activation_guard_pixels = std::clamp(pixels, 0, MAX_GUARD_PIXELS);
}

// A null list or a negative count stores zero values. The clamp keeps the copy inside the fixed
// array, and old entries beyond count may remain because matching stops at count.
static void store_state_word(WsStateWord* w, u32 addr, const u32* values, i32 count) {
    w->count = values ? std::clamp(count, 0, WS_MAX_STATE_VALUES) : 0;
    w->addr = addr;
    if (w->count > 0) std::copy(values, values + w->count, w->values);
}

void ws_set_gameplay_state(u32 addr, const u32* values, i32 count) {
    store_state_word(&g_ws.gameplay, addr, values, count);
}

// The address counts only together with values.
void ws_set_local_viewport_state(u32 addr, const u32* values, i32 count) {
    store_state_word(&g_ws.local_viewport, addr, values, count);
    if (g_ws.local_viewport.count == 0) g_ws.local_viewport.addr = 0;
}

// Any player number other than 1 selects the left half. Both fields must be stored before the
// update, which reads them through the split geometry.
void ws_set_split_view(bool on, i32 player) {
    g_ws.s.split_on = on;
    g_ws.s.show_right_half = player == 1;
    ws_update_wide_target();
}

// Euclid's algorithm. ws_configure passes two positive numbers, so the result is at least 1 and
// can be divided by.
static s64 gcd(s64 a, s64 b) {
    while (b != 0) {
        const s64 t = a % b;
        a = b, b = t;
    }
    return a;
}

// Mode 1 keeps the 320-column picture and squashes geometry by 4H:3W, so
// the view reaches 160 * (3W/4H - 1) columns further on each side.
void ws_configure(i32 aspect_w, i32 aspect_h, u32 sprite_anchor_addr, bool hud_squash, i32 mode) {
    WsSettings& s = g_ws.s;
    s.aspect_w = aspect_w > 0 ? aspect_w : 4;
    s.aspect_h = aspect_h > 0 ? aspect_h : 3;
    s.mode = mode;
    s.squash_num = s.squash_den = 1;
    if (mode == 1) {
        // 64-bit so that no aspect, however extreme, overflows.
        const s64 g = gcd(4 * (s64)s.aspect_h, 3 * (s64)s.aspect_w);
        // At 16:9 the gcd of 36 and 48 is 12, giving squash_num 4 and squash_den 3.
        s.squash_num = (i32)(3 * (s64)s.aspect_w / g);
        s.squash_den = (i32)(4 * (s64)s.aspect_h / g);
    }
    // Adding half the divisor rounds a positive margin to nearest: 4:3 gives (160 + 1) / 3 = 53
    // columns per side. A 1:1 ratio gives 0, and an aspect narrower than 4:3 gives a negative
    // margin.
    const s64 m = (((s64)s.squash_num - s.squash_den) * 160 + s.squash_den / 2) / s.squash_den;
    // Clamping to half the i32 range leaves room for the guard pixels added later.
    g_ws.squash_margin = (i32)std::clamp<s64>(m, INT32_MIN / 2, INT32_MAX / 2);
    s.sprite_anchor_addr = sprite_anchor_addr;
    s.hud_sprt_squash = hud_squash;
    ws_update_wide_target();
}

// Tracking has three independent users, so switching precise NCLIP off leaves it enabled while
// perspective texturing or geometry correction still wants it.
void ws_update_vertex_tracking() {
    pgxp_set_enabled(gpu_is_perspective_texturing() || pgxp_geometry_correction_enabled() ||
                     g_ws.s.precise_nclip);
}
