// What shutdown asks of the native compile tier: stop the autocompile
// workers, then settle the overlay capture (join and discard a finished
// periodic snapshot, queue an unfinished one for the shutdown retry, write
// the capture of all executed RAM now).
#pragma once
#include "platform/types.h"

void autocompile_shutdown();
void capture_abandon_snapshot();
void capture_queue_pending_snapshot();   // also stops the preserve writer once it drained its queue
u64 capture_flush_at_shutdown();         // the capture's hash, 0 when none was written
