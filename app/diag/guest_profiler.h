// Guest call profiler: every fixed number of guest cycles the event clock
// hands the profiler the cycle count and the number of whole periods that
// ended since its last sample; each sample records what the guest was
// executing into a 524,288-entry ring (about a minute of guest time at the
// default period of 4,096 cycles).
#pragma once
#include "platform/types.h"

struct GcpSample {
    u64 cycle;     // when the event clock took the sample
    u32 frame;     // host frame counter
    u32 fn;        // physical address of the translated function last entered
    u32 ra;        // r31 of the registered context
    u32 native;    // native overlay function running, 0 when none
    u32 disp;      // function last entered through dispatch
    u32 weight;    // whole periods this sample stands for
    u8 phase;      // execution tier (1 interpreter, 2 native overlay, 3 exception delivery, 4 GPU commands)
    u8 flags;      // 1 while a guest exception handler runs nested
};
constexpr u32 GCP_RING = 0x80000;
constexpr u32 GCP_DEFAULT_PERIOD = 4096;

// Reads PSX_GCP_PERIOD (default 4096; 0 turns sampling off), installs the
// sampler on the event clock with that period and returns it.
u32 trace_gcp_configure(void);
void trace_gcp_sample(u64 now, u32 weight);
u32 trace_gcp_period(void);
u64 trace_gcp_count(void);
GcpSample trace_gcp_get(u64 seq);
