// The swap interval of the OpenGL window: the requested value, kept before
// the context exists and applied when it is made and on every request
// while it exists. A negative request asks for adaptive synchronisation;
// when the driver refuses it the interval becomes 1, stored as the request.
// Emulation thread; the present thread reads the value and its generation.
#pragma once
#include "platform/types.h"

void set_swap_interval(i32 interval);
i32 gl_swap_interval();              // the stored request (1 until one is made)
i32 gl_swap_interval_generation();   // grows by one per request
// Applies the stored request to the current context (start-up).
void gl_apply_swap_interval();
