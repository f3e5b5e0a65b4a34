// What shutdown asks of the native compile tier: stop the autocompile
// workers, then settle the overlay capture (join and discard a finished
// periodic snapshot, queue an unfinished one for the shutdown retry, write
// the capture of all executed RAM now).
#pragma once

void autocompile_shutdown();
void capture_abandon_snapshot();
void capture_queue_pending_snapshot();
void capture_flush_at_shutdown();
