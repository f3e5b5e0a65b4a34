// The real services behind the dynamic-resolution set-up and feed.
#include "app/dynres/dynres_services.h"

#include "app/dynres/dynres_internal.h"
#include "app/host/host_controls.h"
#include "app/host/host_window.h"
#include "app/frame/pacing.h"
#include "app/options/resolution.h"
#include "core/dispatch/boot_point.h"
#include "devices/mdec.h"
#include "gpu/widescreen/display_info.h"
#include "native_tier/native_diag.h"
#include "present/framegen/framegen.h"
#include "render_gl/gl_render_thread.h"

#include <SDL.h>

namespace {
u64 sdl_counter() { return SDL_GetPerformanceCounter(); }
u64 sdl_frequency() { return SDL_GetPerformanceFrequency(); }

// SDL2 reports display modes in physical pixels: a density of 1.
i32 primary_display_height() { return host_display_height(nullptr); }

// SDL writes through int pointers, hence the locals; they stay 0 when there is no window, which
// gives the 0 x 0 the table promises.
void game_window_pixels(i32* width, i32* height) {
    int w = 0, h = 0;
    if (SDL_Window* window = host_game_window()) SDL_GetWindowSizeInPixels(window, &w, &h);
    *width = w;
    *height = h;
}

// Filled by position, so the entries must follow the member order of DynresHostServices exactly.
// Neighbours such as the counter and the frequency have the same signature, and swapping them
// would still compile.
const DynresHostServices k_defaults = {
    host_gl_started,
    sdl_counter,
    sdl_frequency,
    pacing_interval_ms,
    primary_display_height,
    game_window_pixels,
    host_is_fast_forwarding,
    cpu_boot_point_reached,
    host_dynres_apply_level,
    gpu_get_display_info,
    mdec_is_recently_active,
    autocompile_is_running,
    dynres_get_level,
    dynres_request_level,
    dynres_get_switch_stats,
    dynres_get_present_timing,
    dynres_set_cost_timing,
    dynres_get_cost_stats,
    gl_is_render_thread_mode,
    gl_ring_get_stats,
    framegen_read_timing,
    framegen_pause_for_dynres,
    dynres_load_defaults,
    dynres_load_init,
    dynres_load_update,
    dynres_load_reset_window,
    dynres_load_force_level,
    dynres_smooth_sample,
    dynres_cost_defaults,
    dynres_cost_init,
    dynres_cost_update,
    dynres_cost_reset_window,
    dynres_cost_rearm,
    dynres_cost_force_level,
};

// A separate copy, so installing another table leaves k_defaults intact for going back.
DynresHostServices s_services = k_defaults;
}  // namespace

const DynresHostServices& dynres_default_services() { return k_defaults; }
// The contents are replaced in place: a reference obtained earlier from dynres_services() sees the
// new functions, and the caller's table need not outlive this call.
void dynres_set_services(const DynresHostServices* services) { s_services = services ? *services : k_defaults; }
const DynresHostServices& dynres_services() { return s_services; }
