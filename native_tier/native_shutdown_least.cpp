// Stand-in until autocompile and the periodic capture exist: no worker or
// snapshot thread runs, so there is nothing to stop. The capture store's
// part of the shutdown is in capture/.
#include "native_tier/native_shutdown.h"

void autocompile_shutdown() {}
void capture_abandon_snapshot() {}
