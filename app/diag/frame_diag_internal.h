// What the frame diagnostics' files share: the clock table's reads, the
// time totals, the setting parsers and each part's per-frame step.
// Emulation thread only.
#pragma once
#include "app/diag/frame_diag.h"

// Totals beyond the pump's three timed steps.
constexpr int FRAME_DIAG_GUEST_WORK = 3;   // from a frame's end to the next step
constexpr int FRAME_DIAG_TOTALS = 4;
constexpr double FRAME_DIAG_COUNTER_HZ = 1e9;   // the counter counts nanoseconds

u64 frame_diag_counter();   // counter nanoseconds
u64 frame_diag_ticks();     // milliseconds
u64 frame_diag_frames();    // the host frame count
// A time total in counter nanoseconds. The pacer wait is kept always (the
// frame report reads it); the others only while the performance
// diagnostics are on.
u64 frame_diag_total(int index);

// PSX_RUNTIME_PERF_DIAG_MS: a whole decimal number clamped to
// 250..600,000 ms. False for a text with no digits or anything after them.
constexpr u32 PERF_DIAG_DEFAULT_MS = 5000;
constexpr u32 PERF_DIAG_MIN_MS = 250;
constexpr u32 PERF_DIAG_MAX_MS = 600000;
bool perf_diag_parse_interval(const char* text, u32* ms);
// PSX_BENCH_WINDOW: "start:end", two decimal numbers, start >= 1,
// end > start, nothing after. False otherwise.
bool perf_diag_parse_bench(const char* text, u64* start, u64* end);

// The per-frame steps, in the order the diagnostics run them, and their
// resets. `now` is the counter at the start of the step.
void frame_report_step(u64 now);
void frame_report_reset();
void perf_diag_step(u64 now);
void perf_diag_reset();
void fps_readout_step(u64 now);
