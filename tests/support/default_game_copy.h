// The default game in a scratch folder: the build's BIOS image and
// game.toml, the program placed beside them, and the leak suppressions of
// windowed runs (SDL's X11 driver and Mesa leave allocations behind that
// are not ours) in "lsan.supp". The program runs from there.
#pragma once
#include <string>

// False (nothing made) when the build has no default game.
bool default_game_copy(const std::string& dir);
// The LSAN_OPTIONS entry of a windowed run from that folder.
std::string default_game_lsan_options(const std::string& dir);
