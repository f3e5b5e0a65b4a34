// The rollback self-check as start-up arms it. Its hooks at guest safe
// points are the save-state port of the core (core/exc/savestate_port.h).
#pragma once
#include "platform/types.h"

struct CpuContext;

// Arms the self-check from its settings variables before the guest runs.
void rollback_selfcheck_init(CpuContext* ctx, u32 bios_sum, u32 entry_pc);
