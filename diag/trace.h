// Trace hooks: the fixed points at which the guest machine, the devices and
// the front end tell the diagnostics what they do. Most hooks do nothing;
// the recording ones append to in-memory rings that the application keeps
// (diag/writers.h). None allocates, locks or changes what the guest sees.
#pragma once
#include "platform/types.h"

struct CpuContext;

// The guest CPU context main registers before the guest runs (null until
// then); the run report and the freeze watchdog read the registers through
// it (app/diag/trace_rings.h registers it).
extern CpuContext* trace_cpu_context;

// Hooks that do nothing. Callers may rely only on the call returning. They
// sit on the hottest paths (every I/O access, every dispatch step), so they
// are inline and cost nothing; the two that BIOS modules call through
// their callback table are real functions.
inline void trace_exception_event(u32 kind, u32 pc, u32 argument) {}
inline void trace_thread_event(u32 kind, CpuContext* ctx, u32 a, u32 b) {}
extern "C" void trace_bios_dispatch_step(u32 target);
extern "C" void trace_bios_module_hook(u32 a, u32 b, u32 c, u32 d);
extern "C" void trace_empty_hook(void);
inline void trace_mmio_write(u32 address, u32 value, u32 size) {}   // size in bytes: 4, 2 or 1
inline void trace_mmio_read(u32 address, u32 value, u32 size) {}
inline void trace_sio_byte(u32 value) {}
inline void trace_sio_event(u32 code, u32 a, u32 b, u32 c) {}   // low byte of code: event kind
inline void trace_note_host_stall(void) {}
inline void trace_event_clock_tick(void) {}        // about every 0x10000 guest cycles
inline void trace_event_clock_slow_tick(void) {}   // about every 0x100000 guest cycles
inline void trace_note_runtime_reset(void) {}

// Device and interrupt event ring (always on).
enum DeviceEventKind : s16 {
    TRACE_KIND_IRQ_DELIVER = 1, TRACE_KIND_IRQ_GATE = 2, TRACE_KIND_ISTAT_RAISE = 3, TRACE_KIND_ISTAT_CHANGE = 4,
    TRACE_KIND_DMA_KICK = 5, TRACE_KIND_DMA_DONE = 6, TRACE_KIND_MODE = 7, TRACE_KIND_DMA_SCHED = 8,
    TRACE_KIND_ENQ = 9, TRACE_KIND_DEQ = 10,
};
void trace_device_event_value(s16 kind, u8 aux, s32 value);
void trace_device_event(s16 kind, u8 aux);   // detail 0

// Device-event trace: one record per raised interrupt line, only while
// switched on (PSX_DEVTRACE or PSX_PARITY_TRACE at start-up).
extern bool trace_devtrace_on;
void trace_devtrace_set_enabled(int flag);
void trace_devtrace_record(u32 source, u32 detail);
inline void trace_devtrace_append(u32 source, u32 detail) {
    if (trace_devtrace_on) trace_devtrace_record(source, detail);
}

// GPU timeline ring (always on): kinds 1 VBlank (a = field bit), 2 GP1(05)
// display area (x, y), 3 GP0(E3) drawing area (left, top), 4 list start,
// 5 list end, 6 present, 7 skipped present, 8 display capture, 9 GP0(02)
// fill (y << 16 | x, height << 16 | width).
void trace_gpu_timeline_event(u8 kind, i32 a, i32 b);

// Parity trace: BIOS thread changes, dispatched calls and watched guest
// words, armed at start-up by PSX_PARITY_TRACE. Callers test the flag
// before they gather a record's arguments.
typedef u32 (*TraceRead32)(u32 address);   // the context's 32-bit bus read
enum ParityKind : u32 {
    PARITY_DISPATCH = 0, PARITY_CHANGETHREAD = 1, PARITY_RFE = 2, PARITY_YIELD = 3,
    PARITY_SAVE = 4, PARITY_RESTORE = 5, PARITY_TRIGGER = 6,
};
extern bool trace_parity_on;
inline bool trace_parity_is_enabled(void) { return trace_parity_on; }
void trace_parity_record_event(u32 kind, u32 pc, u32 ra, u32 sp, u32 target, TraceRead32 read32);
