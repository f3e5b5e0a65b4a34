// Host control services: what the save-state subsystem calls around a
// save or load, the setters that mods and hotkeys use to change the host's
// presentation and launch settings (each validates, logs its decision and
// answers 1 when accepted), and dynamic resolution's level switch.
// Emulation thread only.
#pragma once
#include "platform/types.h"

// The save-state hand-over. The notice text ("Saved slot %d", "Loaded
// slot %d", "Save failed slot %d", "Load failed slot %d", slot numbers
// from 1) goes to the on-screen notice hook for 2 s; returns its length.
i32 host_notice_savestate_result(bool is_load, i32 slot, bool ok);
void host_notice_savestate_refused(bool is_load, i32 slot, const char* text);
// The host's frame state brought in line with a loaded state, or with the
// rollback self-check's restored snapshot.
void host_after_savestate_load();
void host_after_selfcheck_restore();

// Stores the switch; a strength in 0..1 replaces the kept one (any other
// value, NaN included, keeps it); hands both to the presenter's scanline
// effect and returns its result.
i32 host_set_scanlines(bool enabled, float strength);
bool host_scanlines_enabled();
float host_scanline_strength();
// The frame pump's fast-mode flag: this frame runs accelerated or fast-forwarded.
bool host_is_fast_forwarding();

// Mod setters (1 accepted, 0 rejected with a line on standard error).
i32 host_set_interpolated_frame_rate(u32 rate);   // 0 or 60..1000 presents per second
i32 host_set_interpolation_blend(u32 blend);      // 0..2
i32 host_set_interpolation_source(u32 source);    // 0..1
i32 host_set_bezel_artwork(const char* path);     // non-empty
i32 host_set_load_acceleration(u32 multiplier, u32 release_frames);   // <= 1024, <= 60
i32 host_set_disc_speed(u32 divisor, u32 instant_budget);   // 1..1024, or 0 with 1..256
// Hands the last three to the mods' built-in features (their setter
// table); start-up calls it once, before the mods start.
void host_install_mod_setters();

// Switches the renderer to a dynamic-resolution level when it differs from
// the current one, and hands the switch's time to the feed.
void host_dynres_apply_level(int level);
