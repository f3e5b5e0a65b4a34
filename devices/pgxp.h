// devices/pgxp.h: precision tracking. Beside every guest register, GTE
// register and word of guest memory a shadow cell keeps the sub-pixel
// screen position (16.16) and depth that the integer value stands for, so
// that the GPU can draw precise vertices. The CPU paths report every load,
// store, ALU result, multiply/divide and COP2 move to the hooks below; the
// GTE writes the shadows of the registers it produces. A cell is believed
// only while the integer it was recorded for is still there and only in the
// current generation. Emulation thread only.
#pragma once
#include "core/abi/native_abi.h"
#include "core/cpu/cpu_hooks.h"
#include "platform/types.h"

struct CpuContext;
struct GteProjection;

// One shadow cell (20 bytes; the memory shadow holds 0x440000 of them).
struct PgxpCell {
    i32 x;           // precise low half, 16.16
    i32 y;           // precise high half, 16.16
    s16 z;           // depth of the vertex (0 = none)
    u16 flags;       // PGXP_* below
    u32 value;       // the integer word this cell describes
    u32 generation;  // generation it was written in; 0 = never (stale)
};
constexpr u16 PGXP_X_VALID = 1u << 0;
constexpr u16 PGXP_Y_VALID = 1u << 1;
constexpr u16 PGXP_Z_VALID = 1u << 2;
constexpr u16 PGXP_SAME_VALUE = 1u << 3;      // dropped whenever the word changes; no rule here sets it
constexpr u16 PGXP_X_FRACTIONAL = 1u << 4;    // x may lie anywhere in (-1, 2) of its integer
constexpr u16 PGXP_Y_FRACTIONAL = 1u << 5;

// CPU mode only: the exact value of a register as a double.
struct PgxpDouble {
    double v;
    u32 value;       // the integer it belongs to
    u32 generation;
};

// Tracking switched on and not suspended by a native run: the word
// pgxp_hooks_active (core/cpu/cpu_hooks.h, a runtime global translated code
// reads too), which the CPU paths test before calling a hook; every hook
// tests it first again.
bool pgxp_is_active(void);

// Hooks, after the instruction's own effect, with the raw instruction word
// and the operands the interpreter passes.
void pgxp_on_load(CpuContext* ctx, u32 insn, u32 address, u32 value);
void pgxp_on_store(CpuContext* ctx, u32 insn, u32 address, u32 value);
void pgxp_on_alu(CpuContext* ctx, u32 insn, u32 result, u32 operand1, u32 operand2);
void pgxp_on_muldiv(CpuContext* ctx, u32 insn, u32 hi, u32 lo, u32 rs_value, u32 rt_value);
void pgxp_on_cop2_move(CpuContext* ctx, u32 insn, u32 value, u32 address);   // address 0 for register moves
// After an SWC2: a screen-XY register carries its shadow into memory.
void pgxp_store_sxy(u32 address, u32 gte_register);
// A word written by DMA or the host: its cell becomes stale.
void pgxp_invalidate_word(u32 address);

// The five CPU hooks in the order native modules receive them
// (PgxpHookTable is part of the module interface, core/abi/native_abi.h).
extern const PgxpHookTable pgxp_hook_table;

// Switches tracking; the memory shadow (about 85 MiB) is allocated on the
// first switch-on and kept (tracking stays off when that fails). A change
// starts a new generation.
void pgxp_set_enabled(bool on);
bool pgxp_is_enabled(void);
// CPU mode: values are followed through integer arithmetic, with doubles.
void pgxp_set_cpu_mode(bool on);
bool pgxp_cpu_mode_enabled(void);
// Every cell recorded so far becomes stale; while a native run suspends
// tracking the bump is deferred to its end. On a wrap every shadow is
// cleared and the generation restarts at 1.
void pgxp_new_generation(void);
u32 pgxp_generation(void);

// A native overlay module runs: tracking is suspended and the GTE skips its
// precision steps. Begin returns false when a run is already open.
bool pgxp_begin_native_run(void);
void pgxp_end_native_run(void);
bool pgxp_in_native_run(void);
// After an interpreter shadow run of a native function; nothing to do here.
void pgxp_end_shadow_run(void);

// Native-wide projection (never switched on in this system); a change
// starts a new generation.
void gte_set_native_wide(bool on);
bool gte_native_wide_enabled(void);

// GTE side. gte_write_data_register wrote SXY0-SXY2 or pushed through SXYP.
void pgxp_on_sxy_write(u32 reg, u32 value);
// After every command, with its 6-bit function code.
void pgxp_note_gte_command(u32 function);
// A perspective transform's vertex after its SXY push: clamps the 16.16
// position, re-projects it when precise projection is on, records it.
void pgxp_note_projection(const GteProjection* p);
// Double-precision re-projection of one vertex; true (x, y replaced) when
// it applies and both coordinates pass the check against SX2/SY2.
bool pgxp_reproject_vertex(const GteProjection* p, i32* x, i32* y);
// Pushes the SXY cells and records SXY2 = {x, y, z} for the word sxy.
void pgxp_record_sxy(i32 x, i32 y, u32 z, u32 sxy);

// An MVMVA as it ran: selectors, the inputs it used and its results.
struct GteMvmva {
    u32 mx, v, cv, sf;
    s32 matrix[3][3];
    s32 vector[3];
    s32 translation[3];        // 0 for cv = 3
    s32 mac[3];
    s32 ir[3];
    u32 flag;                  // FLAG after the command (overflow and IR bits)
};
// Only while tracking is active and no native module runs.
void pgxp_precise_mvmva(const GteMvmva* m);

// The per-coordinate rule of the consistency test: is the 16.16 value
// `precise` believable for the 16-bit word half `half`?
bool pgxp_coordinate_consistent(i32 precise, u32 half, bool fractional);

// Read access to the shadows (the GPU's lookups, diagnostics, tests).
// Null when the address has no cell (I/O, ROM, or no memory shadow yet).
const PgxpCell* pgxp_memory_cell(u32 address);
const PgxpCell* pgxp_register_cell(u32 reg);        // 0-31, 32 HI, 33 LO
const PgxpCell* pgxp_gte_data_cell(u32 reg);
const PgxpCell* pgxp_gte_control_cell(u32 reg);
const PgxpDouble* pgxp_register_double(u32 reg);
const PgxpDouble* pgxp_gte_data_double(u32 reg);
const PgxpDouble* pgxp_gte_control_double(u32 reg);
inline bool pgxp_cell_current(const PgxpCell* c) { return c && c->generation == pgxp_generation(); }
