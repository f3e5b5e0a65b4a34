// The default game in a scratch folder: the build's BIOS image and
// game.toml, and the program placed beside them. The program runs from
// there.
#pragma once
#include <string>

// False (nothing made) when the build has no default game.
bool default_game_copy(const std::string& dir);
