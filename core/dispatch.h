// Guest address dispatch: what the event clock calls after a state load.
#pragma once

// Drops the pending delayed load and re-bases the progress mark.
void cpu_dispatch_resync_after_state_load(void);
