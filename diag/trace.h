// Diagnostic trace rings fed by the guest machine and its devices.
// Appending never changes guest state; the application installs the
// writer behind each ring (diag/writers.h).
#pragma once
#include "platform/types.h"

// Device-event trace: one record per raised interrupt line (when armed).
void trace_devtrace_append(u32 source, u32 detail);
// Device and interrupt event ring (kinds: 3 ISTAT_RAISE, 9 ENQ, 10 DEQ, ...).
void trace_device_event_value(s16 kind, u8 aux, s32 value);
void trace_device_event(s16 kind, u8 aux);
// GPU timeline ring: kinds 1 VBlank (a = field bit), 2 GP1(05) display area
// (x, y), 3 GP0(E3) drawing area (left, top), 9 GP0(02) fill (y << 16 | x,
// height << 16 | width).
void trace_gpu_timeline_event(u8 kind, i32 a, i32 b);
