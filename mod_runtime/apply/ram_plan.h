// The RAM plan: the committed plan's guarded writes into the main
// executable, applied all or none when the guest first enters the game's
// entry point, and written again after every save-state load
// (modrt_reapply_ram_plan, mod_runtime/modrt_restore.h).
#pragma once
#include "platform/types.h"

// The function-entry hook's first step, for every dispatched guest call:
// returns at once unless mods started, the plan is still pending and `pc`
// (any segment alias) is the game's entry point.
void modrt_ram_plan_on_entry(u32 pc);
