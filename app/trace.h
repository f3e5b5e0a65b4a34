// Diagnostic trace rings fed by the guest machine core. Appending never
// changes guest state.
#pragma once
#include "platform/types.h"

// Device-event trace: one record per raised interrupt line (when armed).
void trace_devtrace_append(u32 source, u32 detail);
// Device and interrupt event ring (kinds: 3 ISTAT_RAISE, 9 ENQ, 10 DEQ, ...).
void trace_device_event_value(s16 kind, u8 aux, s32 value);
void trace_device_event(s16 kind, u8 aux);
