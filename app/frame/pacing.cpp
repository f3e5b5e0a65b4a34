/*
 * Decides how long a frame lasts on the host and whether driver vsync may pace the presents. A
 * change of the guest's video standard or a check of the host's refresh leads to
 * pacing_sync_host_refresh, which probes the panel, picks the interval and hands the swap interval
 * to the renderers. One test, pacing_host_refresh_matches_guest, settles vsync; when it fails the
 * swap interval is 0 and timing is left to the wall clock. The functions share s_p, and the
 * setters only store, so a new mode or override reaches the renderers at a later sync or apply.
 */
#include "app/frame/pacing.h"

#include "app/host/host_window.h"
#include "app/options/run_options.h"
#include "core/time/vblank.h"
#include "diag/present_timing.h"
#include "platform/host_clock.h"
#include "present/present_setup.h"
#include "savestate/netplay.h"

#include <SDL.h>
#include <cmath>
#include <cstdio>

namespace {
struct Pacing {
    double guest_period = PACING_NTSC_PERIOD_MS;
    // What the pacer works to: the guest's own period, or the panel's when the two rates are
    // within two percent.
    double interval = PACING_NTSC_PERIOD_MS;
    double host_refresh = 0.0;
    double host_max = 0.0;
    i32 vsync_mode = 1;
    u32 switch_count = 0;
    u64 last_probe_ms = 0;
    i32 last_display = -1;   // none probed yet
    double override_refresh = 0.0;
    double override_max = 0.0;
    bool vsync_dropped = false;
};
Pacing s_p;

i32 sdl_window_display(SDL_Window* w) { return SDL_GetWindowDisplayIndex(w); }

bool sdl_display_refresh(i32 display, double* refresh, double* max_refresh) {
    SDL_DisplayMode current;
    if (SDL_GetCurrentDisplayMode(display, &current) != 0 || current.refresh_rate <= 0) return false;
    *refresh = current.refresh_rate;
    // Starts at the current rate, so an empty or failed mode list leaves that as the highest. Only
    // modes of the current size are considered.
    double best = current.refresh_rate;
    const int count = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(display, i, &m) == 0 && m.w == current.w && m.h == current.h && m.refresh_rate > best)
            best = m.refresh_rate;
    }
    *max_refresh = best;
    return true;
}

const PacingProbe k_sdl_probe = {sdl_window_display, sdl_display_refresh};
const PacingProbe* s_probe = &k_sdl_probe;
u64 (*s_now_ms)() = clock_host_milliseconds;

bool interpolation_on() { return host_run_options().frame_interpolation; }
double guest_rate() { return s_p.guest_period > 0.0 ? 1000.0 / s_p.guest_period : 0.0; }
bool within_two_percent(double host, double guest) { return std::fabs(host - guest) <= 0.02 * guest; }
}  // namespace

double pacing_guest_period_ms() { return s_p.guest_period; }
double pacing_interval_ms() { return s_p.interval; }
double pacing_host_refresh() { return s_p.host_refresh; }
double pacing_host_max_refresh() { return s_p.host_max; }
void pacing_set_vsync_mode(i32 mode) { s_p.vsync_mode = mode; }
i32 pacing_vsync_mode() { return s_p.vsync_mode; }
void pacing_set_vsync_dropped(bool dropped) { s_p.vsync_dropped = dropped; }
void pacing_set_probe(const PacingProbe* probe) { s_probe = probe ? probe : &k_sdl_probe; }
void pacing_set_clock(u64 (*now_ms)()) { s_now_ms = now_ms ? now_ms : clock_host_milliseconds; }

void pacing_set_refresh_overrides(double refresh_hz, double max_refresh_hz) {
    s_p.override_refresh = refresh_hz;
    s_p.override_max = max_refresh_hz;
}

void pacing_reset() {
    // The overrides outlive a reset; the vsync mode and the dropped mark do not. The switch count
    // is taken as it stands, so earlier switches do not count as new.
    const double refresh = s_p.override_refresh, max_refresh = s_p.override_max;
    s_p = Pacing();
    s_p.override_refresh = refresh;
    s_p.override_max = max_refresh;
    s_p.switch_count = clock_get_standard_switch_count();
}

bool pacing_host_refresh_matches_guest() {
    // Modes 0 and 2 rule driver vsync out whatever the panel. For a guest at 50 Hz, panels from 49
    // to 51 Hz match and a 60 Hz one does not.
    return s_p.vsync_mode != 0 && s_p.vsync_mode != 2 && !s_p.vsync_dropped && s_p.interval > 0.0 &&
           !interpolation_on() && !netplay_is_active() && s_p.host_refresh > 0.0 && s_p.guest_period > 0.0 &&
           within_two_percent(s_p.host_refresh, guest_rate());
}

i32 pacing_vsync_interval() { return pacing_host_refresh_matches_guest() ? s_p.vsync_mode : 0; }

void pacing_apply_vsync() {
    const i32 interval = pacing_vsync_interval();
    if (host_gl_started()) set_swap_interval(interval);
    if (SDL_Renderer* r = host_present_renderer()) SDL_RenderSetVSync(r, interval != 0 ? 1 : 0);
    trace_set_present_mode(interval);
}

void pacing_follow_video_standard() {
    const u32 switches = clock_get_standard_switch_count();
    if (switches == s_p.switch_count) return;
    s_p.switch_count = switches;
    const bool pal = clock_is_pal();
    const double period = pal ? PACING_PAL_PERIOD_MS : PACING_NTSC_PERIOD_MS;
    // Two switches between calls can end at the same standard: the count has moved but the period
    // has not.
    if (period == s_p.guest_period) return;
    s_p.guest_period = period;
    s_p.interval = period;
    std::printf("corvane: guest video standard %s: pacing %.2f Hz\n", pal ? "PAL" : "NTSC", 1000.0 / period);
    if (host_game_window()) pacing_sync_host_refresh(true, false);
    if (interpolation_on() && host_gl_started()) {
        const RunOptions& o = host_run_options();
        // Comes after the sync, since it reads the refresh and the interval that may just have
        // changed.
        set_interpolation(1, s_p.host_refresh, o.frame_interpolation_fps, 1000.0 / s_p.interval, o.interpolation_blend);
    }
}

void pacing_sync_host_refresh(bool force, bool reprobe) {
    SDL_Window* window = host_game_window();
    if (!window) return;
    const u64 now = s_now_ms();
    const i32 display = s_probe->window_display(window);
    if (!reprobe && display == s_p.last_display && s_p.last_probe_ms != 0 && now - s_p.last_probe_ms < 1000) return;
    // A stored 0 stands for never probed, so a clock reading of 0 is kept as 1.
    s_p.last_probe_ms = now ? now : 1;

    double refresh = 0.0, max_refresh = 0.0;
    if (display < 0 || !s_probe->display_refresh(display, &refresh, &max_refresh)) refresh = max_refresh = 0.0;
    if (max_refresh < refresh) max_refresh = refresh;
    // Overrides are applied after the probe, so they hold even when it failed. The maximum then
    // never falls below the refresh: an override of 144 with a probed maximum of 60 gives 144.
    if (s_p.override_refresh > 0.0) refresh = s_p.override_refresh;
    if (s_p.override_max > 0.0) max_refresh = s_p.override_max;
    s_p.host_max = refresh > max_refresh ? refresh : max_refresh;

    // On the same display a difference of up to 0.05 Hz is taken as no change, so the interval and
    // vsync are left alone.
    if (!force && display == s_p.last_display && std::fabs(refresh - s_p.host_refresh) <= 0.05) return;
    s_p.last_display = display;
    s_p.host_refresh = refresh;
    s_p.interval = s_p.guest_period;
    const double guest = guest_rate();
    if (refresh > 0.0 && s_p.guest_period > 0.0 && within_two_percent(refresh, guest)) {
        // Working to the panel's own period keeps frames from drifting against its refresh; a 60
        // Hz panel gives 16.6667 ms.
        s_p.interval = 1000.0 / refresh;
        std::printf("corvane: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", refresh, s_p.interval);
    } else if (refresh > 0.0) {
        std::printf("corvane: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n", refresh, guest);
    } else {
        std::printf("corvane: host refresh unknown; keeping %.2f Hz pacing\n", guest);
    }
    // Comes last, since the vsync test reads the refresh and interval set above.
    pacing_apply_vsync();
}

bool pacing_enabled() {
    // While blended interpolation runs on OpenGL, the guest's interval does not pace the presents.
    if (interpolation_on() && host_gl_started() && present_blend_active()) return false;
    return s_p.interval > 0.0;
}

void pacing_print_cadence() {
    // The same test as the swap interval's, so the printed cadence follows the same decision.
    if (pacing_host_refresh_matches_guest()) {
        std::printf("corvane: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n",
                    s_p.host_refresh, s_p.interval);
    } else if (!(s_p.interval > 0.0)) {
        std::printf("corvane: present cadence: uncapped (no pacer, no vsync)\n");
    } else if (s_p.vsync_mode == 0 || interpolation_on()) {
        std::printf("corvane: present cadence: wall-clock pacer (%.4f ms/frame)\n", s_p.interval);
    } else if (s_p.host_refresh > 0.0) {
        std::printf("corvane: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n",
                    s_p.interval, s_p.host_refresh);
    } else {
        std::printf("corvane: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh unknown)\n",
                    s_p.interval);
    }
}
