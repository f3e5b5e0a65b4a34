// Least form of the host control services until the frame pump's set
// exists: the scanline switch and strength, starting from what start-up
// handed to the presenter; no frame is ever accelerated; the level switch
// asks the renderer and times what it did.
#include "app/host_controls.h"

#include "app/dynres_host.h"
#include "app/run_options.h"
#include "present/dynres.h"
#include "present/present_options.h"

#include <SDL.h>

namespace {
bool s_read = false;
bool s_enabled = false;
float s_strength = 0.5f;

void read_start_values() {
    if (s_read) return;
    s_read = true;
    const RunOptions& o = host_run_options();
    s_enabled = o.scanlines;
    if (o.scanline_strength >= 0.0 && o.scanline_strength <= 1.0) s_strength = (float)o.scanline_strength;
}
}  // namespace

i32 host_set_scanlines(bool enabled, float strength) {
    read_start_values();
    s_enabled = enabled;
    if (strength >= 0.0f && strength <= 1.0f) s_strength = strength;
    return set_scanlines(s_enabled, s_strength);
}

bool host_scanlines_enabled() {
    read_start_values();
    return s_enabled;
}

float host_scanline_strength() {
    read_start_values();
    return s_strength;
}

bool host_is_fast_forwarding() { return false; }

void host_dynres_apply_level(int level) {
    DynresSwitchStats stats{};
    dynres_get_switch_stats(&stats);
    if (level == stats.level) return;
    const u64 t0 = SDL_GetPerformanceCounter();
    const i32 switched = dynres_request_level(level);
    const u64 t1 = SDL_GetPerformanceCounter();
    if (switched) host_dynres_note_switch(stats.level, level, t1 - t0);
}
