// Pacing set-up: the guest frame period from the guest's video standard,
// the host display's refresh, the pacer interval the frame pump waits on,
// and whether the display's vertical sync may pace instead (then the swap
// interval handed to OpenGL, the present thread and the SDL renderer).
//
// The host paces a guest frame at 1000 / 59.94 ms (NTSC) or 20 ms (PAL),
// or at the panel's own period when its refresh lies within 2% of the
// guest rate. These are fixed numbers, not derived from the guest clock.
// Emulation thread only.
#pragma once
#include "platform/types.h"

struct SDL_Window;

constexpr double PACING_NTSC_PERIOD_MS = 1000.0 / 59.94;
constexpr double PACING_PAL_PERIOD_MS = 20.0;

// Follows the guest's video standard (first step of every VBlank hook).
void pacing_follow_video_standard();
// Probes the display and re-derives the pacer interval. Main: (1, 1) after
// creating the window; the standard follower (1, 0); the frame pump (0, 0).
void pacing_sync_host_refresh(bool force, bool reprobe);
// The vsync rule: driver vsync may pace.
bool pacing_host_refresh_matches_guest();
// The swap interval the rule gives: the vsync mode, or 0.
i32 pacing_vsync_interval();
void pacing_apply_vsync();
// True when the frame pump shall wait for the pacer.
bool pacing_enabled();
void pacing_print_cadence();

double pacing_guest_period_ms();
double pacing_interval_ms();
double pacing_host_refresh();
double pacing_host_max_refresh();

// Inputs from the settings and the present path.
void pacing_set_vsync_mode(i32 mode);   // 0 off, 1 on, -1 adaptive, 2 never driver vsync
i32 pacing_vsync_mode();
// PSX_HOST_REFRESH_HZ and PSX_HOST_REFRESH_MAX_HZ (0: not set).
void pacing_set_refresh_overrides(double refresh_hz, double max_refresh_hz);
void pacing_set_vsync_dropped(bool dropped);   // slow presents dropped driver vsync

// The display probe: the window's display (-1 when it has none), and that
// display's current refresh with the highest refresh it offers at the
// current size (false when no mode is known). SDL by default; tests
// install their own, and their own millisecond clock.
struct PacingProbe {
    i32 (*window_display)(SDL_Window* window);
    bool (*display_refresh)(i32 display, double* refresh, double* max_refresh);
};
void pacing_set_probe(const PacingProbe* probe);   // null: SDL
void pacing_set_clock(u64 (*now_ms)());            // null: the host clock
// Back to the start values (tests).
void pacing_reset();
