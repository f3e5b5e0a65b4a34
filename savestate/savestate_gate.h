// Switches that block save states and rewind while a mode of the game
// forbids them; start-up clears both after the mod launch.
#pragma once

void rewind_set_title_blocked(int blocked);
void savestate_set_blocked_by_game_mode(int blocked);
bool savestate_is_blocked_by_game_mode();
