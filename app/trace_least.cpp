// Stand-in for the diagnostic trace rings until the diagnostics exist:
// nothing is recorded.
#include "app/trace.h"

void trace_devtrace_append(u32, u32) {}
void trace_device_event_value(s16, u8, s32) {}
void trace_device_event(s16, u8) {}
void trace_gpu_timeline_event(u8, i32, i32) {}
