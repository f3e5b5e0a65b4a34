// Lockstep memory-operation recorder: runs one piece of guest code twice
// and proves that the second run touched guest memory exactly as the first.
// Recording appends every bus read and write (at most 65,536); replaying
// answers every bus read from the recording without touching memory or
// devices and compares every write with it instead of performing it. The
// mode words lockstep_mode and lockstep_replay_active are in
// core/abi/cpu_context.h.
#pragma once
#include "platform/types.h"

constexpr i32 LOCKSTEP_MAX_OPS = 65536;

struct LockstepOp {
    u8 kind;        // 0 read, 1 write
    u8 width;       // bytes: 1, 2 or 4
    u32 address;    // the guest address as the bus received it
    u32 value;      // read or written
};

// The first mismatch of a replay.
enum : i32 {
    LOCKSTEP_DIVERGE_NONE = 0,
    LOCKSTEP_DIVERGE_READ = 1,          // a read the recording does not have next
    LOCKSTEP_DIVERGE_WRITE = 2,         // a write the recording does not have next
    LOCKSTEP_DIVERGE_WRITE_VALUE = 3,   // the recorded write with another value
};

extern i32 lockstep_suspend;   // while positive the bus records nothing

// Refused (false) unless idle. Starts a new recording.
bool cpu_lockstep_begin_record(void);
// False unless recording; back to idle. True when the recording can be
// replayed: it neither overflowed nor saw an access that cannot be replayed.
bool cpu_lockstep_end_record(i32* op_count_out, i32* interrupted_out);
// Refused unless idle and the last recording can be replayed.
bool cpu_lockstep_begin_replay(void);
// False unless replaying; back to idle. True when every recorded operation
// was consumed with no divergence and no overrun. Each non-null output
// receives the operations consumed, the divergence kind, its PC (always 0:
// no path tracks the guest PC of a bus access), address, expected and
// actual values.
bool cpu_lockstep_end_replay(i32* replayed, i32* kind, i32* pc, i32* address, i32* expected, i32* actual);
void cpu_lockstep_abort(void);   // idle from any state
// Device operations in the last recording: accesses outside RAM, the
// scratchpad and the BIOS ROM (I/O ports, expansion regions, the cache
// control word). Replaying them would not let the devices see them.
i32 cpu_lockstep_device_op_count(void);

u32 cpu_lockstep_on_read(u32 address, u8 width, u32 value);   // replay: the recorded value
void cpu_lockstep_on_write(u32 address, u8 width, u32 value);
void cpu_lockstep_mark_unusable(void);                       // cache-isolated store while recording
void cpu_lockstep_note_interrupt(void);                      // exception delivered while recording
