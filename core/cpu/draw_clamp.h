// Draw-distance clamp sites: configured guest instructions at which the
// interpreter caps a register before the instruction runs. Start-up hands
// over the validated list; the interpreter looks a site up by PC and word
// while the clamp is active.
#pragma once
#include "platform/types.h"

// One site, as handed over and as kept (addresses kept physical).
struct DrawDistanceClamp {
    u32 address;    // guest address of the instruction
    u32 expected;   // the instruction word that must be found there
    u32 reg;        // general register to cap (1..31)
    i32 max;        // signed upper bound
};
static_assert(sizeof(DrawDistanceClamp) == 16);

constexpr i32 DRAW_CLAMP_MAX_SITES = 256;

// Read by the interpreter before every instruction: enabled and sites present.
extern u32 clamp_active;

// Replaces the table; a null list or count <= 0 installs nothing.
void cpu_set_draw_distance_clamps(const DrawDistanceClamp* list, i32 count);
void cpu_set_draw_distance_clamp_enabled(i32 on);
// The site at pc whose expected word equals insn, or null.
const DrawDistanceClamp* cpu_find_draw_distance_clamp(u32 pc, u32 insn);
i32 cpu_draw_distance_clamp_count(void);
