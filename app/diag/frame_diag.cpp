// The frame diagnostics' per-frame step and its clock table.
#include "app/diag/frame_diag_internal.h"

#include "core/dispatch/boot_point.h"
#include "platform/host_clock.h"

namespace {
const FrameDiagClock k_host_clock = {clock_host_nanoseconds, clock_host_milliseconds, clock_get_host_frames};
FrameDiagClock s_clock = k_host_clock;
}  // namespace

u64 frame_diag_counter() { return s_clock.counter_ns(); }
u64 frame_diag_ticks() { return s_clock.ticks_ms(); }
u64 frame_diag_frames() { return s_clock.frames(); }

void host_frame_diag_set_clock(const FrameDiagClock* clock) {
    // Starting from the host clock means a null entry falls back to it, not to a function left by
    // an earlier call.
    s_clock = k_host_clock;
    if (!clock) return;
    if (clock->counter_ns) s_clock.counter_ns = clock->counter_ns;
    if (clock->ticks_ms) s_clock.ticks_ms = clock->ticks_ms;
    if (clock->frames) s_clock.frames = clock->frames;
}

void host_frame_diagnostics() {
    // One reading serves the three steps, so their windows end at the same instant.
    const u64 now = frame_diag_counter();
    frame_report_step(now);
    perf_diag_step(now);
    fps_readout_step(now);
}

// A clock table that was set stays in place, and so does the readout's window, which the hotkeys
// hold.
void host_frame_diag_reset() {
    frame_report_reset();
    perf_diag_reset();
}
