// The pump of temporal blending: after a capture, the blended presents of
// the capture interval at their ticks, then a wait to the interval's end.
// The waits sleep while more than 300 microseconds remain (waking 200
// early, as the host's sleep wakes late) and spin the rest, so the presents
// keep to their ticks.
#include "diag/present_timing.h"
#include "diag/trace.h"
#include "platform/host_clock.h"
#include "present/blend/blend_internal.h"
#include "present/blend/present_blend.h"
#include "render_gl/surfaces/gl_dynres.h"

#include <SDL.h>
#include <cstdio>

namespace {
constexpr u64 k_spin_under_us = 301;
constexpr u64 k_wake_early_us = 200;
constexpr double k_report_seconds = 5.0;

u64 host_now() { return SDL_GetPerformanceCounter(); }
u64 host_frequency() { return SDL_GetPerformanceFrequency(); }

PresentBlendClock s_clock = {host_now, host_frequency, clock_sleep_us};
void (*s_observer)(float) = nullptr;

struct Report {
    bool started;
    u64 time, captures, presents;
} s_report = {};

// Waits until the tick; the ticks waited count as blend waits.
void wait_until(u64 tick, u64 frequency) {
    if (tick == 0 || frequency == 0) return;
    const u64 start = s_clock.now();
    u64 now = start;
    while (now < tick) {
        const u64 remaining_us = (u64)((double)(tick - now) * 1e6 / (double)frequency);
        if (remaining_us >= k_spin_under_us) s_clock.sleep_us((u32)(remaining_us - k_wake_early_us));
        now = s_clock.now();
    }
    gl_dynres_add_blend_wait(now - start);
}

void report_cadence(u64 frequency) {
    const BlendState& b = blend_state();
    if (!b.diag || frequency == 0) return;
    const u64 now = s_clock.now();
    if (!s_report.started) {
        s_report = {true, now, b.captures, b.blend_presents};
        return;
    }
    const double seconds = (double)(now - s_report.time) / (double)frequency;
    if (seconds < k_report_seconds) return;
    std::printf("corvane: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
                (double)(b.captures - s_report.captures) / seconds,
                (double)(b.blend_presents - s_report.presents) / seconds);
    std::fflush(stdout);
    s_report = {true, now, b.captures, b.blend_presents};
}
}  // namespace

void present_blend_set_clock(const PresentBlendClock* clock) {
    s_clock.now = clock && clock->now ? clock->now : host_now;
    s_clock.frequency = clock && clock->frequency ? clock->frequency : host_frequency;
    s_clock.sleep_us = clock && clock->sleep_us ? clock->sleep_us : clock_sleep_us;
    s_report = {};
}

void present_blend_set_observer(void (*presented)(float alpha)) { s_observer = presented; }

PresentBlendCounts present_blend_counts() {
    const BlendState& b = blend_state();
    return {b.captures, b.blend_presents};
}

void present_blend_pump() {
    BlendState& b = blend_state();
    const u64 frequency = s_clock.frequency();
    // A refused cadence (a capture rate above the present rate): this
    // capture is shown by no present.
    if (!present_blend_cadence_start(&b.cadence, s_clock.now(), frequency, b.guest_hz, b.present_hz, b.alpha_from,
                                     b.alpha_to))
        return;
    u64 tick = 0;
    float alpha = 0.0f;
    while (present_blend_cadence_next(&b.cadence, s_clock.now(), &tick, &alpha)) {
        wait_until(tick, frequency);
        trace_mark_present_stage(PRESENT_SWAP_BEGIN);
        const float weight = b.hold ? 1.0f : alpha;
        present_blend(blend_history_texture(b.previous_slot), blend_history_texture(b.current_slot), weight,
                      b.adaptive);
        trace_mark_present_stage(PRESENT_SWAP_END);
        if (s_observer) s_observer(weight);
    }
    // The present returns only at the interval's end: the guest is paced
    // by the captures.
    wait_until(present_blend_cadence_deadline(&b.cadence), frequency);
    report_cadence(frequency);
}
