/*
 * Tests a PC against zero and the sentinel only, not its alignment.
 */
#include "core/exc/resume_pc.h"

#include "core/exc/exc.h"

bool cpu_is_resumable_pc(u32 pc) { return pc != 0 && pc != EXC_SENTINEL_PC; }
