#include "diag/trace.h"

#include "diag/writers.h"

void trace_devtrace_append(u32 source, u32 detail) {
    if (auto w = diag_writers().devtrace_append) w(source, detail);
}
void trace_device_event_value(s16 kind, u8 aux, s32 value) {
    if (auto w = diag_writers().device_event) w(kind, aux, value, true);
}
void trace_device_event(s16 kind, u8 aux) {
    if (auto w = diag_writers().device_event) w(kind, aux, 0, false);
}
void trace_gpu_timeline_event(u8 kind, i32 a, i32 b) {
    if (auto w = diag_writers().gpu_timeline_event) w(kind, a, b);
}
