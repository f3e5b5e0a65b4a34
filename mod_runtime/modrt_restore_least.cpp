// Least form until the mod runtime applies plans: there is no RAM plan to
// apply again and no plug-in to tell.
#include "mod_runtime/modrt_restore.h"

void modrt_reapply_ram_plan() {}
