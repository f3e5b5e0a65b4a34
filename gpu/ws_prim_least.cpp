// Least forms of the primitive tags and the 2D coverage grid until they
// exist: every primitive counts as world, no grid is kept and so its
// backdrop-gap verdict is never current.
#include "gpu/widescreen.h"

i32 ws_classify_primitive() { return 0; }
void ws_cover_note_command(u32) {}
bool ws_cover_verdict_current(u32) { return false; }
