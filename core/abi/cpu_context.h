// The interface format shared with the separately compiled translated BIOS
// and game modules: the guest CPU context (defined once, in the C header
// core/abi/native_abi.h that native modules compile too), the register
// names, the runtime globals they read and write, the translated function
// types and the tables every generated module carries. Every offset and
// size here is fixed; the static_asserts hold them.
#pragma once
#include <cstddef>

#include "core/abi/native_abi.h"
#include "platform/types.h"

extern "C" {

// Guest register numbers the runtime names.
enum : u32 {
    GPR_ZERO = 0, GPR_AT = 1, GPR_V0 = 2, GPR_V1 = 3, GPR_A0 = 4, GPR_A1 = 5, GPR_A2 = 6, GPR_A3 = 7,
    GPR_T0 = 8, GPR_GP = 28, GPR_SP = 29, GPR_FP = 30, GPR_RA = 31,
};
enum : u32 { COP0_BADVADDR = 8, COP0_STATUS = 12, COP0_CAUSE = 13, COP0_EPC = 14, COP0_PRID = 15 };

// Index 32 of `countdown` is the spare slot that absorbs writes made for
// no register; `pending_load_reg`/`last_load_reg` use 32 for "none".
constexpr u32 CPU_NO_REG = 32;

// Translated function types.
typedef void (*TranslatedFn)(CpuContext* ctx);
typedef void (*TranslatedMultiFn)(CpuContext* ctx, u32 entry_pc);

// BIOS module dispatch table entry, sorted ascending by key.
struct BiosDispatchEntry {
    u32 key;        // normalised physical address
    u32 zero;
    TranslatedFn fn;
};
static_assert(sizeof(BiosDispatchEntry) == 16);
static_assert(offsetof(BiosDispatchEntry, fn) == 8);

// Game module entry (24 bytes).
struct GameEntry {
    u32 pc;               // guest PC of the entry point (KSEG0)
    u32 resume_pc;        // stored into `pc` before the call: 0 = function start
    u32 first_range;      // index of the first CodeRange
    u32 range_count;      // at least 1
    TranslatedFn fn;
};
static_assert(sizeof(GameEntry) == 24);
static_assert(offsetof(GameEntry, fn) == 16);

// Guest code a function was translated from.
struct CodeRange {
    u32 address;
    u32 length;   // bytes
};
static_assert(sizeof(CodeRange) == 8);

// The game window of the game module index: one index slot per guest word
// from GAME_CODE_START up to and including GAME_CODE_LAST.
constexpr u32 GAME_CODE_START = 0x80011540u;
constexpr u32 GAME_CODE_LAST = 0x80063814u;
constexpr u32 GAME_INDEX_WORDS = (GAME_CODE_LAST - GAME_CODE_START) / 4 + 1;
static_assert(GAME_INDEX_WORDS == 84150);

// Runtime globals the generated modules reach by symbol.
extern u64 cycle_counter;            // guest CPU cycles elapsed
extern u64 next_event_deadline;      // 0 = run the events at the next opportunity
extern u32 cycle_batch;              // charged, not yet in cycle_counter
extern u32 cycle_batch_limit;        // 0 = not computed
extern i32 translated_depth;         // translated frames on the host stack
extern u32* cycle_sink;              // kept null by the runtime
extern u32 clock_ratio;              // 16.16; 0x10000 = 1.0
extern u32 clock_ratio_carry;        // fraction carried between scaled charges
extern i32 events_running;
extern i32 event_step_conservative;
extern i32 lockstep_replay_active;
extern i32 lockstep_mode;            // 0 idle, 1 recording, 2 replaying
extern i32 load_delay_setting;       // -1 not read, 0 off, 1 on
extern u8 ram[];                      // main RAM for the fast path (guard bytes follow it)
extern u32 ram_mask;                 // 0x1FFFFF or 0x7FFFFF
extern u32 last_store_pc;
extern u32 current_function_pc;
extern i32 precise_slice_armed;
extern i32 static_code_present;
extern i32 slow_load_forced;

}  // extern "C"
