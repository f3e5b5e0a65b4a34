// The diagnostic rings behind the trace hooks of diag/trace.h: the device
// and interrupt event ring, the device-event trace, the GPU timeline, the
// memory-card command list and data-store ring, and the dispatch-miss ring
// the run report reads. Each ring is a static array with a 64-bit count of
// records ever appended; record n lands in entry n modulo the ring size.
// All appends run on the emulation thread; readers take no lock.
#pragma once
#include "diag/trace.h"

struct DiagWriters;

// Registers main's CPU context with the diagnostics and configures the
// guest call profiler; returns the profiler's period.
u32 trace_register_cpu_context(CpuContext* ctx);
// The registered context is about to leave its frame: the diagnostics
// point at a copy of its last state instead.
void trace_retire_cpu_context(void);
// r31 of the registered context, 0 when none.
u32 trace_registered_ra(void);
// PSX_PARITY_TRACE or PSX_DEVTRACE switch the device-event trace on (after
// the parity trace is armed); true when armed.
bool trace_devtrace_arm_from_settings(void);

enum DeviceEventMode : u8 { DEVICE_MODE_STATIC = 1, DEVICE_MODE_NATIVE_OVERLAY = 2, DEVICE_MODE_INTERP = 3 };
struct DeviceEventRecord {
    u64 seq;
    u64 cycle;
    u32 pc;       // the guest PC translated code last published
    u32 func;     // the function last entered
    u32 ovl;      // the native overlay function running, 0 when none
    u32 istat, imask;
    u32 detail;
    u16 kind;     // DeviceEventKind
    u8 mode;      // DeviceEventMode
    u8 aux;
};
constexpr u32 DEVICE_EVENT_RING = 65536;
u64 trace_device_event_count(void);
DeviceEventRecord trace_device_event_get(u64 seq);

struct DevtraceRecord {
    u64 seq;
    u64 cycle;
    u32 frame;
    u32 source;   // the interrupt line
    u32 detail;
};
constexpr u32 DEVTRACE_RING = 0x100000;
u64 trace_devtrace_count(void);
DevtraceRecord trace_devtrace_get(u64 seq);

struct GpuTimelineRecord {
    u64 cycle;    // committed guest cycles (without the batch)
    u32 frame;
    u32 a, b;
    u8 kind;
};
constexpr u32 GPU_TIMELINE_RING = 32768;
u64 trace_gpu_timeline_count(void);
GpuTimelineRecord trace_gpu_timeline_get(u64 n);

struct CardCommandSummary {
    u64 seq;
    u64 cycle;
    u32 func, pc;
    u16 sector;
    u8 slot, command, checksum, data_index;
    u32 zero;
    u8 data[16];   // the start of the card protocol's frame buffer
};
constexpr u32 CARD_COMMAND_LIST = 32;   // a list: later summaries are dropped
u32 trace_card_command_count(void);
CardCommandSummary trace_card_command_get(u32 index);

struct CardDataStoreRecord {
    u64 seq;
    u64 cycle;
    u32 address, pc, func, value;
    u16 state;
    u8 data_index, size, slot;
};
constexpr u32 CARD_DATA_STORE_RING = 4096;
u64 trace_card_data_store_count(void);
CardDataStoreRecord trace_card_data_store_get(u64 seq);
bool trace_card_data_store_armed(void);

struct DispatchMissRecord {
    u64 seq;
    u32 addr;    // as dispatch was asked for it
    u32 phys;    // the physical form it looked up
    u32 ra, a0, a1;
    u32 frame;
};
constexpr u32 DISPATCH_MISS_RING = 65536;
u64 trace_dispatch_miss_total(void);
// The record of index modulo the ring size; the last n records are
// total - n .. total - 1 (n at most min(total, ring size)).
DispatchMissRecord trace_dispatch_miss_get(u64 index);

// Fills the ring writers of the diagnostic floor.
void trace_rings_fill_writers(DiagWriters* w);
