#include "present/present_pacer.h"

#include "platform/host_clock.h"

namespace {
constexpr u64 k_ticks_per_ms = 1000000;   // the clock counts nanoseconds
constexpr u64 k_resync_periods = 12;

PresentPacerClock s_clock = {clock_host_nanoseconds, clock_sleep_ms};
}  // namespace

void present_pacer_set_clock(const PresentPacerClock* clock) {
    s_clock.now = clock && clock->now ? clock->now : clock_host_nanoseconds;
    s_clock.sleep_ms = clock && clock->sleep_ms ? clock->sleep_ms : clock_sleep_ms;
}

void present_pacer_wait(PresentPacer* pacer, double interval_ms) {
    if (!pacer || !(interval_ms > 0.0)) return;
    const u64 period = (u64)(interval_ms / 1000.0 * 1e9);
    if (period == 0) return;
    u64 now = s_clock.now();
    if (pacer->deadline == 0 || now >= pacer->deadline + k_resync_periods * period) {
        pacer->deadline = now + period;
        return;
    }
    const u64 deadline = pacer->deadline;
    // Coarse sleeps while more than a millisecond remains, then a spin:
    // the sleep's wake-up is late by up to a millisecond.
    while (now < deadline) {
        const u64 left = deadline - now < period ? deadline - now : period;
        const u64 ms = left / k_ticks_per_ms;
        if (ms <= 1) break;
        s_clock.sleep_ms((u32)(ms - 1));
        now = s_clock.now();
    }
    while (now < deadline) now = s_clock.now();
    pacer->deadline = deadline + period;
}
