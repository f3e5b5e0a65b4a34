/*
 * Holds one relaxed atomic pause flag; it publishes no other data between threads.
 */
#include "diag/freeze_watch.h"

#include <atomic>

namespace {
std::atomic<int> s_paused{0};
}

void crash_set_freeze_watch_paused(int flag) { s_paused.store(flag != 0, std::memory_order_relaxed); }
bool crash_freeze_watch_paused(void) { return s_paused.load(std::memory_order_relaxed) != 0; }
