// Least forms of the 2D coverage grid until it exists: no grid is kept and
// so its backdrop-gap verdict is never current.
#include "gpu/widescreen.h"

void ws_cover_note_command(u32) {}
bool ws_cover_verdict_current(u32) { return false; }
