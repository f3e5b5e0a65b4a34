// Least form until save states and the self-check exist: nothing is ever
// requested and the self-check is off.
#include "savestate/savestate_hooks.h"

void savestate_service_requests(CpuContext*, u32) {}
void rollback_selfcheck_safe_point(CpuContext*, u32) {}
bool rollback_take_pending_resume(CpuContext*, u32*) { return false; }
bool rollback_selfcheck_is_enabled(void) { return false; }
void rollback_selfcheck_init(CpuContext*, u32, u32) {}
bool rollback_selfcheck_is_busy(void) { return false; }
