// Least form until exception delivery lands: no handler ever runs nested
// and there is no per-frame statistic to clear.
#include "core/exc.h"

bool exc_handler_active(void) { return false; }
void exc_clear_frame_opportunities(void) {}

void exc_reset(void) {}
