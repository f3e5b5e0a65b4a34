// What the planner shares with the generation step only: the running plan,
// the recorded present it holds, the cost estimator and the GPU timing of
// generated frames. Render thread.
#pragma once
#include "platform/types.h"

struct FramegenPlan {
    bool active;
    i32 count, next_index, last_n;
    i32 older, newer;
    u64 start_ns, interval_ns, period_ns, deadline_ns, stall_snapshot;
    i32 source_is_older;
};
FramegenPlan& framegen_plan_state();

// The present record of the real frame the running plan holds.
const u8* framegen_plan_payload(u32* bytes);
// Trouble while a plan ran: the ceiling drops below the plan's count.
void framegen_plan_lower_ceiling(u64 now_ns);
// When the last generated frame was presented (0: never).
u64 framegen_plan_last_generated_ns();

// GPU timing of one generated frame: begins a timer query when timer
// queries exist and fewer than four are outstanding (true when begun);
// the end stores the CPU time with it for the planner to read back.
bool framegen_timing_begin();
void framegen_timing_end(u64 cpu_ns);
