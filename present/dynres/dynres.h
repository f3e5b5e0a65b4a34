// Dynamic resolution as the renderer offers it to the host: the level (an
// integer multiple of the console's resolution) with its switch
// statistics, the level request, and the counters the host's per-frame
// feed measures frames with. Times in "ticks" are SDL performance-counter
// ticks; the render-cost counters are nanoseconds.
#pragma once
#include "platform/types.h"
#include "render_gl/surfaces/gl_dynres.h"   // DynresSwitchStats, DynresPresentTiming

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
