// Host time: a monotonic millisecond clock and precise sleeps for pacing.
#pragma once
#include <time.h>

#include "platform/types.h"

// Milliseconds of the monotonic clock (a coarser tick count if that fails).
u64 clock_host_milliseconds(void);
// Sleeps about `us` microseconds with a high-resolution timer; 0 returns at
// once. Without a usable timer it sleeps us / 1000 ms, at least 1 ms.
void clock_sleep_us(u32 us);
// clock_sleep_us(min(ms, 1,000,000) * 1000); 0 returns at once.
void clock_sleep_ms(u32 ms);
// Nanoseconds of the monotonic clock (0 when no clock can be read).
u64 clock_host_nanoseconds(void);
// The realtime clock `ms` milliseconds from now: the absolute deadline the
// timed waits of POSIX (condition variables, semaphores) take.
timespec clock_realtime_deadline_ms(u32 ms);
