// Guest address dispatch, runtime side. Translated functions never call
// each other on the host stack: they leave with the next guest PC in
// ctx->pc and a dispatcher turns it into the next host call. The BIOS
// module's loop (core/abi/bios_loop.h) resolves its own table and hands
// everything else to cpu_dispatch, which tries the game module, the native
// tier and then the interpreter; cpu_dispatch_miss is the last resort.
#pragma once
#include "core/abi/cpu_context.h"

extern "C" {
// BIOS loop state, shared with the translated BIOS modules.
typedef i32 (*BiosEventCallback)(CpuContext* ctx, u32 physical);
extern i32 bios_dispatch_depth;              // BIOS loops on the host stack
extern u32 bios_last_key;                    // key of the last table hit
extern u64 bios_static_hits;                 // table calls made
extern i32 bios_stop_latch;                  // an outer loop must take over at ctx->pc
extern BiosEventCallback bios_event_callback;   // event fast path, or null
// Stop handling: latched stops finished, nested loops that returned with
// the latch set, outermost loops that took a latched stop over.
extern u64 bios_stop_counts[3];
// Bails raised: a guest call came back with another return address or
// stack pointer than it was entered with, so the latch was set for an outer
// loop (native modules count theirs here too). Resolved ones are
// bios_stop_counts[0].
extern u64 bios_bails_raised;

// Runs whatever is at pc once; false when nothing can run it.
bool cpu_dispatch(CpuContext* ctx, u32 pc, u32 stop);
// Last resort for a target nothing runs (also the missing-target stubs).
void cpu_dispatch_miss(CpuContext* ctx, u32 pc, u32 physical);
}

// The instruction word at pc straight from guest memory (0 when unmapped).
u32 cpu_fetch_word(u32 pc);

// Execution tiers for the profiler and device-event tags.
enum : u32 { EXEC_TIER_NONE = 0, EXEC_TIER_INTERP = 1, EXEC_TIER_NATIVE = 2, EXEC_TIER_TRANSLATED = 3 };
bool cpu_in_interpreter(void);
void cpu_set_in_interpreter(bool on);
u32 cpu_get_exec_tier(void);
void cpu_set_exec_tier(u32 tier);

// Interpreted-instruction bookkeeping shared with the interpreter and the
// return-point polls.
void cpu_dispatch_count_instruction(void);   // one more interpreted instruction
u64* cpu_dispatch_counter(void);             // the count itself, for loops that bump it
u64 cpu_dispatch_instruction_count(void);
void cpu_dispatch_mark_polled(void);         // a delivery poll happened now
u64 cpu_dispatch_instructions_since_poll(void);
// After a state load: the poll mark becomes now, the entry-poll count 0.
void cpu_dispatch_reset_poll(void);
// Recursion limit of the general dispatch (the switch record's).
i32 cpu_dispatch_recursion_limit(void);
// Tests: forget that the recursion limit was reported.
void cpu_dispatch_reread_settings(void);
// Counts of the sentinel return address seen by the general dispatch.
u64 cpu_dispatch_sentinel_count(void);
// Dispatches of guest code at or above the overlay region floor or on a
// page that must be interpreted, the interpreted stretch's taken transfers
// included (only grows).
u64 cpu_dispatch_dirty_count(void);
