// Hand-over helpers shared by the configuration hand-over's files.
#pragma once
#include "platform/types.h"

// cpu_set_draw_distance_clamps with the list as parallel arrays.
void host_hand_over_draw_clamps(const u32* address, const u32* expected, const u32* reg, const i32* max, i32 count);
// cpu_set_draw_distance_clamp_enabled, for files that see the game
// configuration's record of the same name.
void host_enable_draw_clamps(bool on);

struct GameConfig;
// The widescreen patch-site lists of the game configuration into the site
// tables (every table is replaced; absent lists leave it empty).
void host_hand_over_ws_sites(const GameConfig& g);
