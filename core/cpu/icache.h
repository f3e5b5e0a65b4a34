// Instruction-cache timing model: the fetch hook of translated code and
// the interpreter, and the part the bus calls. The console's 4 KiB cache
// holds 256 lines of four words; the model keeps one tag per word and
// charges what a miss costs (hits cost nothing). Code running uncached
// (above 0x9FFFFFFF, the BIOS ROM) pays for every fetch. Stores made while
// the status register isolates the cache write tags, not memory.
#pragma once
#include "platform/types.h"

struct CpuContext;

// One tag per cached instruction word (index (pc >> 2) & 0x3FF): the word
// address it holds, or a value no fetch address equals (bit 0 or 1 set:
// invalid).
extern u32 icache_tags[1024];
// -1 until PSX_ICACHE is taken, then 1 (model on) or 0 (fetches cost nothing).
extern i32 icache_enabled;

// Whether the fetch hook could do anything at pc: the model is on (or not
// yet decided) and the word is not in the cache. Callers skip the call
// otherwise.
inline bool cpu_ifetch_may_act(u32 pc) {
    const i32 enabled = icache_enabled;
    return __builtin_expect(enabled != 0, 0) && (enabled < 0 || icache_tags[(pc >> 2) & 0x3FFu] != pc);
}

// The fetch hook: called at block starts, line starts and uncached
// instructions. A miss drops the pending load-delay countdown of the
// consumed register and charges 4 cycles uncached, or 7 - the word's index
// in its line cached (scaled by the clock ratio).
extern "C" void cpu_ifetch(CpuContext* ctx, u32 pc);
// The same operation under a second address, for native modules' table.
extern "C" void cpu_ifetch_entry(CpuContext* ctx, u32 pc);
void cpu_icache_reset(void);   // start-up: PSX_ICACHE, all tags invalid
// A store made while the status register isolates the cache;
// `cache_control` is the word at 0xFFFE0130.
void cpu_icache_isolated_store(u32 cache_control, u32 address, u32 value);

// Around a shadow run of the native tier: the run sees the tags as they
// were at the snapshot and leaves the live ones untouched. snapshot works
// only when idle, enter only after a snapshot, leave only while entered.
bool cpu_icache_snapshot(void);
bool cpu_icache_enter_replay(void);
void cpu_icache_leave_replay(void);
void cpu_icache_discard_replay(void);   // leaves (when entered) and forgets the snapshot
