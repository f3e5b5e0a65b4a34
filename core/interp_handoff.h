// Interpreter call hand-off: what the dispatchers share with the
// interpreter's calls into translated code, and the return-point poll.
#pragma once
#include "platform/types.h"

struct CpuContext;

// Polls for delivery at pc as the given site: 0 when execution stays at pc
// (ctx->pc = pc), 1 when it moved or a bail-out is in progress.
u32 cpu_poll_at(CpuContext* ctx, u32 pc, u32 site);
// The word is an instruction the system decodes.
bool cpu_insn_is_known(u32 word);
// The target may not run translated (the kernel area never counts).
bool cpu_interp_must_interpret(u32 target);
// PSX_MIXED_OWNER (on unless it starts with '0'), read once.
bool cpu_interp_mixed_owner(void);
