/*
 * Reads the POSIX clocks and sleeps on them. Millisecond sleeps are capped and handed to the
 * microsecond sleep, which tries the monotonic timer first and falls back to nanosleep.
 */
#include "platform/host_clock.h"

#include <cerrno>
#include <ctime>

namespace {
constexpr u32 k_max_sleep_ms = 1000000;

bool read_clock(clockid_t id, u64* ms) {
    timespec ts;
    if (clock_gettime(id, &ts) != 0) return false;
    *ms = (u64)ts.tv_sec * 1000u + (u64)ts.tv_nsec / 1000000u;
    return true;
}

// Relative high-resolution sleep, resumed after signals; false when the
// timer cannot be used.
bool timer_sleep(u64 ns) {
    timespec left = {(time_t)(ns / 1000000000u), (long)(ns % 1000000000u)};
    for (;;) {
        // The time left is written back into `left`, so a retry sleeps only the remainder. Errors
        // come as the return value, not in errno.
        int rc = clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left);
        if (rc == 0) return true;
        if (rc != EINTR) return false;
    }
}

void coarse_sleep_ms(u32 ms) {
    timespec t = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}
}  // namespace

u64 clock_host_milliseconds(void) {
    u64 ms = 0;
    if (read_clock(CLOCK_MONOTONIC, &ms)) return ms;
    if (read_clock(CLOCK_MONOTONIC_COARSE, &ms)) return ms;
    read_clock(CLOCK_REALTIME, &ms);
    return ms;
}

void clock_sleep_us(u32 us) {
    if (us == 0) return;
    if (timer_sleep((u64)us * 1000u)) return;
    u32 ms = us / 1000;
    coarse_sleep_ms(ms ? ms : 1);
}

void clock_sleep_ms(u32 ms) {
    if (ms == 0) return;
    // The cap keeps the product within 32 bits: at most 1,000,000,000.
    clock_sleep_us((ms < k_max_sleep_ms ? ms : k_max_sleep_ms) * 1000u);
}

u64 clock_host_nanoseconds(void) {
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return (u64)ts.tv_sec * 1000000000u + (u64)ts.tv_nsec;
}

timespec clock_realtime_deadline_ms(u32 ms) {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += (long)(ms % 1000) * 1000000L;
    // One carry is enough: both parts are below a second, so their sum is below two.
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}
