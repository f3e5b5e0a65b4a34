// The guest/tests fixture programs as the differential test sees them:
// each relinked inside the game code window, its PS-X EXE, and the game
// module tables corvane-game translated from it (built by rules.cmake).
#pragma once
#include "core/abi/game_lookup.h"

struct TranslatedFixture {
    const char* name;
    const char* exe_path;
    const GameModuleTables* tables;
};

extern const TranslatedFixture k_translated_fixtures[];
extern const unsigned k_translated_fixture_count;
