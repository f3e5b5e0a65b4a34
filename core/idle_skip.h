// Idle-loop skip: what the event clock calls.
#pragma once
#include "platform/types.h"

// Forgets any loop pattern; `now` becomes the time of the last check.
void clock_idle_skip_reset(u64 now);
