// Fibers: cooperative execution contexts on one thread, for guest threads
// in the legacy scheduler mode. Each operation acts on the calling thread.
#pragma once
#include <cstddef>

struct PsxFiber;
typedef void (*PsxFiberEntry)(void* parameter);

// Makes the calling thread a fiber; a thread that already is one gets its
// current fiber back. Null on failure.
PsxFiber* psx_fiber_convert_thread(void);
// The running fiber of the calling thread (null before conversion).
PsxFiber* psx_fiber_current(void);
// A new fiber with its own stack (0 = default size) and a guard page below
// it; it starts in entry(parameter) at the first switch to it. Its entry
// must not return. Null on failure.
PsxFiber* psx_fiber_create(size_t stack_bytes, PsxFiberEntry entry, void* parameter);
void psx_fiber_switch(PsxFiber* fiber);
// The stack a created fiber runs on (false for a converted thread, whose
// stack belongs to the thread).
bool psx_fiber_stack_range(const PsxFiber* fiber, const void** bottom, size_t* bytes);
// Frees a fiber that is not running; null and the running fiber are ignored.
void psx_fiber_delete(PsxFiber* fiber);
