// Least form of the save-state gate: the flags are kept, nothing is pending
// to cancel yet. The save-state issue replaces it.
#include "savestate/savestate_gate.h"

static int s_rewind_blocked = 0;
static int s_savestate_blocked = 0;

void rewind_set_title_blocked(int blocked) { s_rewind_blocked = blocked; }
void savestate_set_blocked_by_game_mode(int blocked) { s_savestate_blocked = blocked; }
bool savestate_is_blocked_by_game_mode() { return s_savestate_blocked != 0; }
