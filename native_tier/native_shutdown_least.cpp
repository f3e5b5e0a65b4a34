// Stand-in until the native tier exists: no worker or snapshot thread runs
// and nothing is captured, so there is nothing to stop or write.
#include "native_tier/native_shutdown.h"

void autocompile_shutdown() {}
void capture_abandon_snapshot() {}
void capture_queue_pending_snapshot() {}
void capture_flush_at_shutdown() {}
