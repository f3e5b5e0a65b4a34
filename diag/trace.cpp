// The trace hooks: the callback-slot hooks that do nothing, the devtrace switch and the
// forwarding of the recording ones to the application's rings.
#include "diag/trace.h"

#include "diag/writers.h"

CpuContext* trace_cpu_context = nullptr;
bool trace_devtrace_on = false;
bool trace_parity_on = false;

void trace_bios_dispatch_step(u32) {}
void trace_bios_module_hook(u32, u32, u32, u32) {}
void trace_empty_hook(void) {}

void trace_device_event_value(s16 kind, u8 aux, s32 value) {
    if (auto w = diag_writers().device_event) w(kind, aux, value);
}
void trace_device_event(s16 kind, u8 aux) {
    if (auto w = diag_writers().device_event) w(kind, aux, 0);
}

void trace_devtrace_set_enabled(int flag) { trace_devtrace_on = flag != 0; }
void trace_devtrace_record(u32 source, u32 detail) {
    if (auto w = diag_writers().devtrace_record) w(source, detail);
}

void trace_gpu_timeline_event(u8 kind, i32 a, i32 b) {
    if (auto w = diag_writers().gpu_timeline_event) w(kind, a, b);
}

void trace_parity_record_event(u32 kind, u32 pc, u32 ra, u32 sp, u32 target, TraceRead32 read32) {
    if (auto w = diag_writers().parity_record) w(kind, pc, ra, sp, target, read32);
}
