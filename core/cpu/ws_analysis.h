// Code-pattern analyses the interpreter consults for the widescreen
// engine's automatic modes: whether the instruction at a PC belongs to a
// backdrop-scroll pattern or to a screen-edge test. Each looks at a window
// of guest RAM around the PC (at most 257 words) and caches its verdict per
// PC, keyed by the PC, the code-map generation and the word at the PC, so
// an analysis runs once per PC until guest code changes there.
#pragma once
#include "platform/types.h"

// kind 0 none, 1 lower edge, 2 upper edge; step is the pattern's spacing.
void cpu_ws_backdrop_site(u32 pc, u8* kind, s16* step);
// The BLTZ at pc tests a screen x inside a screen-bounds function.
bool cpu_ws_auto_bltz_site(u32 pc);
// The code around pc is a screen-bounds function.
bool cpu_ws_auto_bound_site(u32 pc);

// Backward data flow over the window of the running backdrop analysis
// (window word indices; `floor` is the lowest index looked at, `budget`
// bounds the steps). The value of register `reg` just before index `at`
// when a chain of LUI, ORI, ADDIU and register moves builds a constant:
bool cpu_trace_register_constant(i32 at, i32 floor, u32 reg, i32 budget, i32* value);
// Whether `reg` holds the halfword loaded from scratchpad 0x1F800176,
// possibly adjusted by additions:
bool cpu_trace_scratch_halfword(i32 at, i32 floor, u32 reg, i32 budget);

// The widescreen engine's tests on a screen-x window, which live with the
// engine (it holds the screen-size immediates); installed by the machine
// layer. Without them no screen-x pattern is recognised.
struct CpuWsWindowTests {
    bool (*screen_bounds_function)(const u32* words, i32 count);
    bool (*screen_x_bltz)(const u32* words, i32 count, i32 index);
};
void cpu_install_ws_window_tests(const CpuWsWindowTests* tests);   // null: none
