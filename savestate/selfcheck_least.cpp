// Least form until the self-check exists: nothing is armed.
#include "savestate/selfcheck.h"

void rollback_selfcheck_init(CpuContext*, u32, u32) {}
