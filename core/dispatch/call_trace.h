// The guest function-entry trace: one record for every address the BIOS
// loop dispatches, in a ring of FNTRACE_RING records indexed by sequence
// number modulo the ring size. PSX_FNTRACE_ALL turns it on (the switch
// record); the ring is allocated on the first record. A dispatch to a
// physical address below 0x40 (a jump through a null pointer, or the
// exception vectors reached by one) is the last record ever written: the
// trace then keeps what led there. The exit trace lists its newest records.
#pragma once
#include "platform/types.h"

struct CpuContext;

constexpr u64 FNTRACE_RING = 4194304;

struct FnTraceRecord {
    u64 seq;
    u32 frame;    // host frame counter when the call was made
    u32 target;   // the called guest address
    u32 ra, sp, a0, a1;
    u32 a2, a3, s3;
};

// The function-entry hook's last step: records pc when the trace is on
// and not frozen, and freezes the trace at a target below 0x40.
void cpu_fntrace_note_entry(CpuContext* ctx, u32 pc);
u64 cpu_fntrace_count(void);                          // records ever written
bool cpu_fntrace_get(u64 seq, FnTraceRecord* out);    // false when not (or no longer) in the ring
bool cpu_fntrace_frozen(void);
// Tests: empties the ring, unfreezes it and takes the switch again.
void cpu_fntrace_reset(void);
