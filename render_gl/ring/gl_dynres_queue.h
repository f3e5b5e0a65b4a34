// A dynamic-resolution level request in render-thread mode: recorded for
// the render thread, which switches after every draw recorded before it.
// Emulation thread.
#pragma once
#include "platform/types.h"

// 1 when the level is recorded (or already the one last recorded), and
// get_scale answers it from now on; 0 when the caller is to switch itself:
// not recording (no mode, the render thread, a sync held), or the sync
// taken for a 24-bit display ("depth24") or a ring that had no room
// ("dyn_step"), after which the caller holds the context.
i32 dynres_queue_level(i32 level);
