// The game-module lookups of this test program: they answer from whichever
// translated fixture module is active (none: everything is interpreted).
#pragma once
#include "core/abi/game_lookup.h"

void game_switch_set(const GameModuleTables* tables);
// Translated game functions the dispatchers ran since the last set.
u64 game_switch_dispatches(void);
