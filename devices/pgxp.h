// devices/pgxp.h: precision tracking shadows, as far as the bus and the GTE
// engine call them (shadow cells that follow precise screen positions
// through registers and memory).
#pragma once
#include "platform/types.h"

struct CpuContext;

// Marks the shadow of a word written by DMA or the host as stale.
void pgxp_invalidate_word(u32 address);

// Tracking is switched on and not suspended.
bool pgxp_is_active(void);
// The same as a word the CPU paths test before calling the hooks below
// (every hook does nothing while it is 0).
extern u32 pgxp_hooks_active;

// CPU hooks, after the instruction's effect, with the raw instruction word.
void pgxp_on_alu(CpuContext* ctx, u32 insn, u32 result, u32 operand1, u32 operand2);
void pgxp_on_load(CpuContext* ctx, u32 insn, u32 address, u32 value);
void pgxp_on_store(CpuContext* ctx, u32 insn, u32 address, u32 value);
void pgxp_on_cop2_move(CpuContext* ctx, u32 insn, u32 value, u32 address);
void pgxp_on_muldiv(CpuContext* ctx, u32 insn, u32 hi, u32 lo, u32 rs_value, u32 rt_value);
// After an SWC2: the screen-XY registers carry their shadow into memory.
void pgxp_store_sxy(u32 address, u32 gte_register);
// A native overlay module is running: the GTE skips every precision step,
// the widescreen vertex count and the view-vertex capture.
bool pgxp_in_native_run(void);
// Starts a new generation: every shadow cell recorded so far is stale.
void pgxp_new_generation(void);

// gte_write_data_register wrote SXY0, SXY1, SXY2 or pushed through SXYP.
void pgxp_on_sxy_write(u32 reg, u32 value);
// After every command, with its 6-bit function code.
void pgxp_note_gte_command(u32 function);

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

// Switches tracking on or off (the GPU's perspective texturing and the
// widescreen engine's vertex-tracking decision).
void pgxp_set_enabled(bool on);
// The widescreen engine's projection-correction switch tells the GTE.
void gte_set_native_wide(bool on);
