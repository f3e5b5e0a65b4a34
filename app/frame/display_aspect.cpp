/*
 * Turns the run options into calls on the geometry and widescreen engines, sets up the SDL
 * software present and holds one screenshot request. host_apply_display_aspect works out a mode
 * and ratio, compares them with s_applied and calls through s_ops on a difference; the
 * field-of-view ratio is sent on every call. host_sw_present_prepare checks renderer, texture and
 * staging buffer in that order and makes what is absent. A screenshot passes through request, take
 * and complete: the lock guards the path and pending flag, while the result and counter are
 * atomics.
 */
#include "app/frame/display_aspect.h"

#include "app/host/host_window.h"
#include "app/frame/pacing.h"
#include "app/options/run_options.h"
#include "core/dispatch/boot_point.h"
#include "devices/gte_enhance.h"
#include "gpu/widescreen/widescreen.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
// The ratio is part of the comparison as well as the mode: going from 16:9 to 21:9 can stay in
// mode 2 and must still reach the engines.
struct Applied {
    i32 mode = -1;   // -1: apply whatever comes next
    i32 w = 0, h = 0;
};
Applied s_applied;
bool s_waiting = false;
i32 s_present_width = 640;

const DisplayAspectOps k_engine_ops = {gte_set_widescreen_aspect, gte_set_fov_ratio, ws_configure, ws_is_pass_gated};
DisplayAspectOps s_ops = k_engine_ops;

// The screenshot slot; take and complete may come from a present thread.
struct ScreenshotSlot {
    std::mutex lock;
    bool pending = false;
    char path[512] = {};
    std::atomic<bool> result{false};
    std::atomic<u32> completions{0};
};
ScreenshotSlot s_shot;

// Sends the scale as 1000 to the rounded thousandths, so 1.25 gives 1000:1250. The floor of 1
// keeps a tiny positive scale from giving a zero term; zero, negative and exactly 1.0 all give
// 1:1.
void apply_field_of_view(double scale) {
    if (scale > 0.0 && scale != 1.0) s_ops.gte_fov_ratio(1000, std::max(1, (i32)std::floor(scale * 1000.0 + 0.5)));
    else s_ops.gte_fov_ratio(1, 1);
}
}  // namespace

bool host_widescreen_on() { return host_run_options().native_wide; }
i32 host_present_scale() { return std::max(1, host_run_options().requested_scale); }
i32 host_present_width() { return s_present_width; }
void host_set_present_width(i32 width) { s_present_width = width > 0 ? width : 640; }
i32 host_display_last_mode() { return s_applied.mode; }
void host_display_forget_applied() { s_applied = Applied(); }
void host_display_set_wait_for_game_entry(bool waiting) { s_waiting = waiting; }
bool host_display_waits_for_game_entry() { return s_waiting; }

bool host_guest_before_boot_point() { return host_run_options().entry_pc != 0 && !cpu_boot_point_reached(); }

void host_display_install_ops(const DisplayAspectOps* ops) {
    // Starting from the engines' own table means nothing from an earlier install survives a
    // partial one.
    s_ops = k_engine_ops;
    if (!ops) return;
    if (ops->gte_widescreen_aspect) s_ops.gte_widescreen_aspect = ops->gte_widescreen_aspect;
    if (ops->gte_fov_ratio) s_ops.gte_fov_ratio = ops->gte_fov_ratio;
    if (ops->ws_configure) s_ops.ws_configure = ops->ws_configure;
    if (ops->ws_pass_gated) s_ops.ws_pass_gated = ops->ws_pass_gated;
}

// The completion counter and last result are left alone, so a caller has to compare the counter
// with a value it read earlier, not with zero. The installed ops stay too.
void host_display_reset() {
    s_applied = Applied();
    s_waiting = false;
    s_present_width = 640;
    std::lock_guard<std::mutex> hold(s_shot.lock);
    s_shot.pending = false;
    s_shot.path[0] = '\0';
}

void host_apply_display_aspect() {
    const RunOptions& o = host_run_options();
    // Until the game runs, the BIOS and the intro keep their own 4:3 picture.
    if (!s_waiting && host_guest_before_boot_point()) {
        // This block runs once per wait, because the flag it sets shuts it out and is not cleared
        // in this function. Emptying s_applied makes the first apply after the wait send its mode
        // even if it matches the one before.
        s_waiting = true;
        s_applied = Applied();
        s_ops.gte_widescreen_aspect(4, 3);
        s_ops.ws_configure(4, 3, o.sprite_anchor_addr, false, 0);
    }
    apply_field_of_view(o.fov_scale);
    if (s_waiting) return;

    const i32 w = o.aspect_w, h = o.aspect_h;
    const bool wide = host_widescreen_on() && !(o.vertical_split && o.split_projection);
    // Cross-multiplying finds 4:3 without division: 640:480 gives 1920 on both sides and so mode
    // 0, while 16:9 gives 48 against 36.
    i32 mode;
    if (w * 3 == h * 4) mode = 0;
    else if (wide) mode = 2;
    else mode = s_ops.ws_pass_gated() ? 0 : 1;
    if (mode == s_applied.mode && w == s_applied.w && h == s_applied.h) return;
    s_applied = Applied{mode, w, h};
    // Only the squash mode hands the real ratio to the geometry engine. In mode 2 that engine
    // stays at 4:3 and the ratio goes to ws_configure alone.
    if (mode == 1) s_ops.gte_widescreen_aspect(w, h);
    else s_ops.gte_widescreen_aspect(4, 3);
    s_ops.ws_configure(w, h, o.sprite_anchor_addr, o.hud_squash, mode);
}

i32 host_sw_present_prepare() {
    SDL_Window* window = host_game_window();
    if (!window) return -1;
    const RunOptions& o = host_run_options();
    const i32 s = host_present_scale();
    if (!host_present_renderer()) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        const i32 request = pacing_host_refresh_matches_guest() ? 2 : 1;   // 2: vsync on
        SDL_Renderer* r = host_create_sdl_renderer(window, request);
        if (!r) r = host_create_sdl_renderer(window, request);
        if (!r) {
            std::fprintf(stderr, "corvane: netplay SW present: SDL_CreateRenderer failed: %s\n", SDL_GetError());
            return -1;
        }
        const i32 height = 480 * s;
        // Integer division rounds down: 16:9 at scale 2 gives 16 * 960 / 9 = 1706. A zero aspect
        // height gives 0 here, which becomes 640 below.
        const i32 width = o.aspect_h > 0 ? o.aspect_w * height / o.aspect_h : 0;
        host_set_present_width(width > 0 ? width : 640);
        SDL_RenderSetLogicalSize(r, s_present_width, height);
    }
    if (!host_present_texture() && host_present_texture_ensure(640 * s, 576 * s) != 0) {
        std::fprintf(stderr, "corvane: netplay SW present: SDL_CreateTexture failed: %s\n", SDL_GetError());
        return -1;
    }
    if (host_staging_buffer_pixels() == 0 && !host_staging_buffer_alloc(s)) {
        const size_t k = (size_t)std::min(s, 4);
        std::fprintf(stderr, "corvane: failed to allocate %zu present pixels\n", k * k * 368640);
        std::fprintf(stderr, "corvane: netplay SW present: staging alloc failed\n");
        return -1;
    }
    return 0;
}

bool host_request_screenshot(const char* path) {
    if (!path || !*path) return false;
    std::lock_guard<std::mutex> hold(s_shot.lock);
    if (s_shot.pending) return false;
    std::snprintf(s_shot.path, sizeof s_shot.path, "%s", path);
    s_shot.pending = true;
    return true;
}

bool host_take_screenshot_request(char* path, i32 length) {
    if (!path || length <= 0) return false;
    std::lock_guard<std::mutex> hold(s_shot.lock);
    if (!s_shot.pending) return false;
    std::snprintf(path, (size_t)length, "%s", s_shot.path);
    // Freed at the take, not at completion, so a new request can be queued while the earlier
    // picture is still being written.
    s_shot.pending = false;
    return true;
}

void host_complete_screenshot(bool ok) {
    // The result is stored before the counter moves, so a reader that sees the new count does not
    // read the previous shot's result.
    s_shot.result.store(ok);
    s_shot.completions.fetch_add(1);
}

u32 host_screenshot_completions() { return s_shot.completions.load(); }
bool host_screenshot_result() { return s_shot.result.load(); }
