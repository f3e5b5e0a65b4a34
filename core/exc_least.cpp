// Least form until exception delivery lands: no handler ever runs nested.
#include "core/exc.h"

bool exc_handler_active(void) { return false; }
