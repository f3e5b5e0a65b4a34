// Least form until the rollback self-check exists: it is off, so it never
// records a window and its per-frame steps do nothing.
#include "savestate/selfcheck_frame.h"

void rollback_selfcheck_on_present(void) {}
void rollback_selfcheck_tick(bool) {}
bool rollback_selfcheck_in_window(void) { return false; }
