// Host control services that the in-game hotkeys call: the scanline
// effect's switch and strength. Emulation thread only.
#pragma once
#include "platform/types.h"

// Stores the switch; a strength in 0..1 replaces the kept one (any other
// value, NaN included, keeps it); hands both to the presenter's scanline
// effect and returns its result.
i32 host_set_scanlines(bool enabled, float strength);
bool host_scanlines_enabled();
float host_scanline_strength();
