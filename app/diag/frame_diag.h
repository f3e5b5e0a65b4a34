// Frame diagnostics and the frame-rate readout, as the frame pump drives
// them once per frame on the emulation thread:
// - the frame report (PSX_FRAME_REPORT_MS): frame rates and busy shares on
//   standard output at its interval;
// - the runtime performance diagnostics (PSX_RUNTIME_PERF_DIAG, interval
//   PSX_RUNTIME_PERF_DIAG_MS): the time totals the pump feeds, the one-shot
//   [BENCH] line of PSX_BENCH_WINDOW and the periodic cadence line;
// - the frame-rate readout (PSX_FPS_TELEMETRY, or the DisplayPerf key):
//   game rate, speed and display rate in the window title and an "[FPS]"
//   line on standard error about once a second.
// Each setting is taken at the first frame that needs it and kept for the
// run. The counter is the monotonic clock in nanoseconds; the report's
// interval runs on the millisecond tick.
#pragma once
#include "platform/types.h"

enum FrameDiagTotal : int {
    FRAME_DIAG_PACER_WAIT = 0,
    FRAME_DIAG_AUTOCAPTURE = 1,
    FRAME_DIAG_AUTOCOMPILE_POLL = 2,
};

// The per-frame step: report, performance diagnostics, bench window,
// cadence line and readout, in that order.
void host_frame_diagnostics();
// Whether the performance diagnostics are on (taken at the first ask).
bool host_perf_diag_enabled();
// Counter nanoseconds the pump spent in one of its timed steps.
void host_perf_diag_add(int total, u64 ns);
// The end of the pump's frame: the guest runs from here to the next step.
void host_perf_diag_frame_end();

// Where the diagnostics read time and the frame count; null entries (or a
// null table) keep the monotonic clock, its millisecond tick and the host
// frame counter. For tests.
struct FrameDiagClock {
    u64 (*counter_ns)(void);
    u64 (*ticks_ms)(void);
    u64 (*frames)(void);
};
void host_frame_diag_set_clock(const FrameDiagClock* clock);
// Everything back to the start of a run: settings unread, totals and
// windows empty (tests).
void host_frame_diag_reset();
