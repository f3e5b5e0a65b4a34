// The renderer's clock: monotonic nanoseconds, read by the command ring, the
// present side and frame generation. One source for all of them, so a test
// can drive their deadlines from a clock of its own.
#pragma once
#include "platform/types.h"

u64 gl_clock_now_ns(void);   // any thread
// Replaces the clock for every reader (tests); null gives back the host's
// monotonic clock.
void gl_clock_set_source(u64 (*now_ns)(void));
