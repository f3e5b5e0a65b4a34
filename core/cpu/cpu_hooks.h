// What the interpreter and the bus hand to the modules above the core while
// guest code runs: the geometry coprocessor (COP2), the precision-tracking
// notes, and the widescreen engine's per-site rules. Each is a table the
// machine layer installs; until then the coprocessor reads 0 and ignores
// writes, and the notes and rules change nothing. Translated code calls the
// GTE and the precision hooks directly.
#pragma once
#include "platform/types.h"

struct CpuContext;

// COP2: commands and register moves (devices/gte.h has their meaning).
struct Cop2Port {
    u64 (*command)(CpuContext* ctx, u32 command, u32 reserved);
    u32 (*read_data)(CpuContext* ctx, u32 reg);
    u32 (*read_control)(CpuContext* ctx, u32 reg);
    void (*write_data)(CpuContext* ctx, u32 reg, u32 value);
    void (*write_control)(CpuContext* ctx, u32 reg, u32 value);
};
extern Cop2Port cpu_cop2;
void cpu_install_cop2(const Cop2Port* port);   // null: no coprocessor

// Precision tracking. The CPU paths test pgxp_hooks_active (a runtime
// global translated code reads too) before calling a note; the tracker
// sets it.
extern u32 pgxp_hooks_active;
struct PrecisionHooks {
    void (*on_alu)(CpuContext* ctx, u32 insn, u32 result, u32 operand1, u32 operand2);
    void (*on_load)(CpuContext* ctx, u32 insn, u32 address, u32 value);
    void (*on_store)(CpuContext* ctx, u32 insn, u32 address, u32 value);
    void (*on_cop2_move)(CpuContext* ctx, u32 insn, u32 value, u32 address);
    void (*on_muldiv)(CpuContext* ctx, u32 insn, u32 hi, u32 lo, u32 rs_value, u32 rt_value);
    void (*store_sxy)(u32 address, u32 gte_register);
    // A word written by DMA or the host: its shadow is stale (the bus).
    void (*invalidate_word)(u32 address);
};
extern PrecisionHooks cpu_precision;
void cpu_install_precision_hooks(const PrecisionHooks* hooks);   // null: none
