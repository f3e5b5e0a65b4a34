// Code-pattern analyses the interpreter consults for the widescreen
// engine's automatic modes: whether the instruction at a PC belongs to a
// backdrop-scroll pattern or to a screen-edge test. Verdicts are per PC.
#pragma once
#include "platform/types.h"

// kind 0 none, 1 lower edge, 2 upper edge; step is the pattern's spacing.
void cpu_ws_backdrop_site(u32 pc, u8* kind, s16* step);
bool cpu_ws_auto_bltz_site(u32 pc);
bool cpu_ws_auto_bound_site(u32 pc);
