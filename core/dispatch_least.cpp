// Stand-in for the dispatcher's state-load hook until dispatch exists: it
// keeps no delayed load or progress mark.
#include "core/dispatch.h"

void cpu_dispatch_resync_after_state_load(void) {}
