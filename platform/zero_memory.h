// Clearing a large table of static storage without touching its memory:
// the whole pages inside it are handed back to the kernel, which maps them
// as zeros again at their next use, and only the partial pages at its ends
// are written. A reset of a table of megabytes that a run uses little of
// then costs microseconds instead of a page fault per page.
#pragma once
#include <cstddef>

// Sets `size` bytes at `p` to zero. `p` must lie in private anonymous
// memory (static storage or the heap), never in a file mapping.
void platform_zero_memory(void* p, size_t size);
