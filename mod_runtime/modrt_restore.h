// What the host asks of the mod runtime after a save state replaced the
// guest: the RAM plan checked and applied again, the plug-ins told.
#pragma once

// Re-checks and re-applies the RAM plan and runs the plug-ins' restore
// callbacks; logs "reapplied mod plan %s after savestate restore".
void modrt_reapply_ram_plan();
