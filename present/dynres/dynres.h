// Dynamic resolution as the renderer offers it to the host: the level (an
// integer multiple of the console's resolution) with its switch
// statistics, the level request, and the counters the host's per-frame
// feed measures frames with. Times in "ticks" are SDL performance-counter
// ticks; the render-cost counters are nanoseconds.
#pragma once
#include "platform/types.h"

struct DynresSwitchStats {
    i32 level;      // current level; 0 when the pipeline is not ready
    i32 ceiling;    // highest level; 0 while dynamic resolution is off
    i32 pending;    // level switched to after the next display present; 0 none
    u64 steps;      // completed switches
    u64 refused;    // requests that did nothing
    u32 last_from, last_to;
    double last_ms, last_prep_ms, last_seed_ms, last_rects_ms, last_wide_ms;
    i32 rects;
    u64 hr_reallocs;
    u64 wide_reallocs;
};

// The present-cost counters: running totals, only added to while dynamic
// resolution is on. The host counts a frame's busy time as its wall time
// minus these waits and extra presents.
struct DynresPresentTiming {
    u64 first_wait_ticks;    // waits for a temporal-blend deadline
    u64 second_wait_ticks;   // the presenter's second wait total
    u64 present_ticks;       // blend presents, without their swaps
    u64 presents;            // blend presents
    u64 swap_ticks;          // buffer swaps
};

// Render-cost counters of the render thread's real frames.
struct RenderCostStats {
    u64 frames;        // real frames measured
    u64 cost_ns;       // per frame the larger of CPU and GPU time, summed
    u64 cpu_ns;
    u64 gpu_ns;
    u64 gpu_frames;    // frames that have a GPU time
    u64 interrupted;   // frames that were not measured
};

// The current ceiling while dynamic resolution is on and the OpenGL
// pipeline is ready, else 0. The host's set-up takes it as the top level.
i32 dynres_get_level(void);
// Requests a level (clamped to 1..ceiling): switched at once or queued on
// the render thread. Nonzero when a switch was made or queued.
i32 dynres_request_level(i32 level);
void dynres_get_switch_stats(DynresSwitchStats* out);        // null: nothing
void dynres_get_present_timing(DynresPresentTiming* out);    // null: nothing
// Per-frame render-cost timing on or off; answers the previous setting.
i32 dynres_set_cost_timing(i32 on);
void dynres_get_cost_stats(RenderCostStats* out);            // null: nothing
