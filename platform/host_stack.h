// How much of the host stack the calling code sits on: the distance from
// the base of the stack it runs on (the thread's, or the running fiber's)
// down to the current frame.
#pragma once
#include <cstddef>

// Bytes in use below the stack base; 0 when the frame is on no known stack.
size_t platform_host_stack_in_use(void);
