// Whether a guest PC can serve as a resume point: exception delivery, the
// save states and their self-check ask before they hand execution back to
// a saved PC.
#pragma once
#include "platform/types.h"

// True for any non-zero PC other than the exception sentinel 0x80000048.
bool cpu_is_resumable_pc(u32 pc);
