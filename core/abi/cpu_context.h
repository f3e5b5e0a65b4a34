// The interface format shared with the separately compiled translated BIOS
// and game modules and the native modules: the guest CPU context, the
// runtime globals they read and write, the translated function types and
// the tables every generated module carries. Every offset and size here is
// fixed; the static_asserts below hold them.
#pragma once
#include <cstddef>

#include "platform/types.h"

extern "C" {

struct CpuContext;

// Bus entry points stored in the context (no context argument).
typedef u32 (*BusRead32Fn)(u32 address);
typedef void (*BusWrite32Fn)(u32 address, u32 value);
typedef u32 (*BusRead16Fn)(u32 address);
typedef void (*BusWrite16Fn)(u32 address, u32 value);
typedef u32 (*BusRead8Fn)(u32 address);
typedef void (*BusWrite8Fn)(u32 address, u32 value);

// Guest register numbers the runtime names.
enum : u32 {
    GPR_ZERO = 0, GPR_AT = 1, GPR_V0 = 2, GPR_V1 = 3, GPR_A0 = 4, GPR_A1 = 5, GPR_A2 = 6, GPR_A3 = 7,
    GPR_T0 = 8, GPR_GP = 28, GPR_SP = 29, GPR_FP = 30, GPR_RA = 31,
};
enum : u32 { COP0_BADVADDR = 8, COP0_STATUS = 12, COP0_CAUSE = 13, COP0_EPC = 14, COP0_PRID = 15 };

// Index 32 of `countdown` is the spare slot that absorbs writes made for
// no register; `pending_load_reg`/`last_load_reg` use 32 for "none".
constexpr u32 CPU_NO_REG = 32;

struct CpuContext {
    u32 gpr[32];               //   0 r0..r31
    u32 pc;                    // 128 resume PC on entry, next PC on return (0 = stop)
    u32 hi;                    // 132 a 64-bit product is one 8-byte write here: HI low, LO high
    u32 lo;                    // 136
    u32 cop0[32];              // 140 status 188, cause 192, EPC 196
    u32 gte_data[32];          // 268
    u32 gte_ctrl[32];          // 396
    u32 reserved;              // 524 zero
    BusRead32Fn read32;        // 528
    BusWrite32Fn write32;      // 536
    BusRead16Fn read16;        // 544
    BusWrite16Fn write16;      // 552
    BusRead8Fn read8;          // 560
    BusWrite8Fn write8;        // 568
    u64 hilo_ready_cycle;      // 576 cycle at which HI/LO are delivered
    u64 gte_ready_cycle;       // 584 cycle at which the running GTE command ends
    u8 countdown[33];          // 592 per-register load-overlap countdown
    u8 consume_index;          // 625 register whose countdown the next instruction consumes
    u8 last_load_reg;          // 626 32 = the previous instruction was not a load
    u8 pending_load_reg;       // 627 32 = none
    u32 load_latency;          // 628 low byte is copied into countdown
};

static_assert(sizeof(CpuContext) == 632, "CpuContext is a 632-byte interface format");
static_assert(offsetof(CpuContext, gpr) == 0);
static_assert(offsetof(CpuContext, gpr) + 29 * 4 == 116 && offsetof(CpuContext, gpr) + 31 * 4 == 124);
static_assert(offsetof(CpuContext, pc) == 128);
static_assert(offsetof(CpuContext, hi) == 132);
static_assert(offsetof(CpuContext, lo) == 136);
static_assert(offsetof(CpuContext, cop0) == 140);
static_assert(offsetof(CpuContext, cop0) + 12 * 4 == 188 && offsetof(CpuContext, cop0) + 13 * 4 == 192 &&
              offsetof(CpuContext, cop0) + 14 * 4 == 196);
static_assert(offsetof(CpuContext, gte_data) == 268);
static_assert(offsetof(CpuContext, gte_ctrl) == 396);
static_assert(offsetof(CpuContext, reserved) == 524);
static_assert(offsetof(CpuContext, read32) == 528);
static_assert(offsetof(CpuContext, write32) == 536);
static_assert(offsetof(CpuContext, read16) == 544);
static_assert(offsetof(CpuContext, write16) == 552);
static_assert(offsetof(CpuContext, read8) == 560);
static_assert(offsetof(CpuContext, write8) == 568);
static_assert(offsetof(CpuContext, hilo_ready_cycle) == 576);
static_assert(offsetof(CpuContext, gte_ready_cycle) == 584);
static_assert(offsetof(CpuContext, countdown) == 592);
static_assert(offsetof(CpuContext, consume_index) == 625);
static_assert(offsetof(CpuContext, last_load_reg) == 626);
static_assert(offsetof(CpuContext, pending_load_reg) == 627);
static_assert(offsetof(CpuContext, load_latency) == 628);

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
