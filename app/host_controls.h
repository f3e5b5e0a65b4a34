// Host control services: the scanline effect's switch and strength (the
// in-game hotkeys), the frame pump's fast-mode flag and the
// dynamic-resolution level switch (the per-frame feed). Emulation thread
// only.
#pragma once
#include "platform/types.h"

// Stores the switch; a strength in 0..1 replaces the kept one (any other
// value, NaN included, keeps it); hands both to the presenter's scanline
// effect and returns its result.
i32 host_set_scanlines(bool enabled, float strength);
bool host_scanlines_enabled();
float host_scanline_strength();

// True for a frame that runs accelerated (load acceleration or fast-forward).
bool host_is_fast_forwarding();
// Switches the renderer to a dynamic-resolution level when it differs from
// the current one, and hands the switch's time to the feed.
void host_dynres_apply_level(int level);
