// The guest function-entry trace: one record for every call the dispatcher
// makes, in a ring of FNTRACE_RING records indexed by sequence number
// modulo the ring size. The exit trace lists its newest records.
#pragma once
#include "platform/types.h"

constexpr u64 FNTRACE_RING = 4194304;

struct FnTraceRecord {
    u64 seq;
    u32 frame;    // host frame counter when the call was made
    u32 target;   // the called guest address
    u32 ra, sp, a0, a1;
};

u64 cpu_fntrace_count(void);                          // records ever written
bool cpu_fntrace_get(u64 seq, FnTraceRecord* out);    // false when not (or no longer) in the ring
