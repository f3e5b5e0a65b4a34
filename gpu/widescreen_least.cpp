// Stand-in for the widescreen engine until it exists. It holds the mode and
// the aspect that ws_configure gives and derives the squash ratio, the
// margin and the native-wide extra columns from them; every frame counts as
// a game frame (never native 4:3), and there are no guard pixels. Until a
// mode other than 0 is configured every query answers "no change". The
// display description is complete because the GPU's own readers need it.
#include "gpu/display_info.h"
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gpu/widescreen.h"
#include "devices/pgxp.h"
#include "devices/pgxp_geometry.h"
#include "gpu/ws_sites.h"

// Answers the widescreen queries from a few static values and computes the shown picture's size
// from the GPU's display registers. Mode 1 works from a ratio reduced once in ws_configure, while
// mode 2 computes its extra columns anew at each query from the current view width. That width
// comes from gpu_get_display_info, so a change of horizontal resolution shows in the next result.
// The pass gate zeroes the margins but not the extra columns.
static i32 s_mode = 0;
static i32 s_aspect_w = 4, s_aspect_h = 3;
static i32 s_squash_num = 1, s_squash_den = 1;
static bool s_split_on = false;
static bool s_split_right = false;
static bool s_pass_gate = false;

void ws_reset_frame_history() {}
void ws_reset_native43_latch() {}
i32 ws_get_mode() { return s_mode; }
bool ws_is_clear_reveal() { return false; }
bool ws_is_hud_sprt_squash() { return false; }
void ws_get_squash_ratio(i32* num, i32* den) {
    *num = s_squash_num;
    *den = s_squash_den;
}
void ws_get_aspect(i32* w, i32* h) {
    *w = s_aspect_w;
    *h = s_aspect_h;
}
bool ws_is_native_43_frame() { return false; }
bool ws_is_precise_nclip_active() { return false; }
bool ws_is_native_wide_frame() { return s_mode == 2; }

i32 ws_get_nw_extra() {
    if (s_mode != 2 || 3 * s_aspect_w <= 4 * s_aspect_h) return 0;
    const s64 vw = ws_get_view_width();
    // Half the added width, rounded to nearest by adding half the divisor. For 16:9 at 320 wide,
    // (12 * 320 + 36) / 72 gives 53 columns per side.
    return (i32)(((s64)(3 * s_aspect_w - 4 * s_aspect_h) * vw + 4 * s_aspect_h) / (8 * s_aspect_h));
}

void ws_configure(i32 w, i32 h, bool, bool, i32 mode) {
    // Both sides must be positive, since multiples of them serve as divisors here and in
    // ws_get_nw_extra.
    if (w <= 0) w = 4;
    if (h <= 0) h = 3;
    s_aspect_w = w, s_aspect_h = h, s_mode = mode;
    s_squash_num = s_squash_den = 1;
    if (mode == 1) {
        i32 a = 4 * h, b = 3 * w;
        // Euclid's algorithm: when b reaches 0, a holds the greatest common divisor, 12 for the 48
        // and 36 of 16:9.
        while (b != 0) {
            const i32 t = a % b;
            a = b, b = t;
        }
        s_squash_num = 3 * w / a;
        s_squash_den = 4 * h / a;
    }
}

i32 ws_get_nw_extra_total() { return ws_is_native_wide_frame() ? 2 * ws_get_nw_extra() : 0; }

i32 ws_get_margin() {
    if (s_pass_gate) return 0;
    if (s_mode == 2 && 3 * s_aspect_w > 4 * s_aspect_h) return ws_get_nw_extra();
    if (s_squash_num == s_squash_den) return 0;
    return ((s_squash_num - s_squash_den) * 160 + s_squash_den / 2) / s_squash_den;
}

i32 ws_get_site_margin() {
    // An aspect narrower than 4:3 makes the mode 1 margin negative (1:1 gives -39); sites get 0
    // instead.
    const i32 m = ws_get_margin();
    return m > 0 ? m : 0;
}

bool ws_is_split_on() { return s_split_on; }

// Both halves must be recent, so one half drawn alone does not count as a split.
bool ws_is_split_state_active() { return gpu_get_split_half_age(0) <= 8 && gpu_get_split_half_age(1) <= 8; }
i32 ws_get_present_view_width() { return ws_get_view_width(); }

i32 ws_get_view_width() {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return d.width > 0 ? d.width : 320;
}

bool ws_get_split_geometry(i32*, i32*, i32*, i32*) { return false; }
void ws_update_wide_target() {}

void ws_update_vertex_tracking() {
    pgxp_set_enabled(gpu_is_perspective_texturing() || pgxp_geometry_correction_enabled());
}

i32 ws_classify_primitive() { return 0; }
void ws_cover_note_command(u32) {}

static i32 display_width(const GpuState& g) {
    static const u32 k_divider[4] = {10, 8, 5, 4};
    static const i32 k_default[4] = {256, 320, 512, 640};
    u32 divider = g.hres2 ? 7 : k_divider[g.hres1 & 3];
    i32 fallback = g.hres2 ? 368 : k_default[g.hres1 & 3];
    i32 w = fallback;
    if (g.h_display_x2 > g.h_display_x1) {
        // Rounds to a multiple of 4: 2560 / 7 is 365 and ends as 364. A quotient below 2 would
        // give 0, hence the minimum of 4.
        w = (i32)(((g.h_display_x2 - g.h_display_x1) / divider + 2) & ~3u);
        if (w == 0) w = 4;
    }
    return w < 640 ? w : 640;
}

i32 gpu_get_display_info(GpuDisplayInfo* out) {
    const GpuState& g = g_gpu;
    const bool pal = g.video_mode & 1;
    out->display_x = (i32)g.display_area_x;
    out->display_y = (i32)g.display_area_y;
    out->depth24 = (i32)(g.display_depth & 1);
    out->disabled = (i32)(g.display_disabled & 1);
    out->width = display_width(g);
    const i32 first = pal ? 20 : 16, limit = pal ? 308 : 256;
    i32 frame = pal ? 288 : 240, visible = 0, crop_top = 0, crop_skip = 0, offset_y = 0;
    const u32 y1 = g.v_display_y1, y2 = g.v_display_y2;
    if (y2 > y1) {
        i32 start = (i32)y1 > first ? (i32)y1 : first;
        i32 end = (i32)y2 > first ? (i32)y2 : first;
        if (end > limit) end = limit;
        // A range wholly outside the visible lines leaves visible at 0, and so the height; only an
        // empty or reversed range takes the fixed 240 below, even for PAL.
        if (end > start) {
            visible = end - start;
            crop_top = start - first;
            crop_skip = first - (i32)y1 > 0 ? first - (i32)y1 : 0;
            offset_y = (s16)(start + end - (pal ? 326 : 272)) / 2;
        }
    } else {
        visible = 240;
        frame = 240;
    }
    if (g.vres & 1) {
        visible *= 2, frame *= 2, crop_top *= 2, crop_skip *= 2;
        offset_y <<= 1;
    }
    if (!out->depth24) {
        // A 15-bit picture reports just its visible lines, so it needs no crop; a 24-bit one
        // reports the whole frame, with crop_top telling where the visible lines start.
        out->height = out->frame_lines = visible < 512 ? visible : 512;
        crop_top = crop_skip = 0;
    } else {
        if (crop_top > frame) crop_top = frame;
        i32 room = frame - crop_top;
        out->height = crop_top < frame ? (visible < room ? visible : room) : 0;
        out->frame_lines = frame;
    }
    out->crop_top = crop_top;
    out->crop_skip = crop_skip;
    out->screen_offset_y = offset_y;
    return out->frame_lines;
}

void ws_set_split_view(bool on, i32 player) {
    s_split_on = on;
    s_split_right = player == 1;
    ws_update_wide_target();
}
void ws_set_pass_gate(bool on) { s_pass_gate = on; }
bool ws_is_pass_gated() { return s_pass_gate; }
