// Least form until the dispatcher records calls: the ring stays empty.
#include "core/dispatch/call_trace.h"

u64 cpu_fntrace_count(void) { return 0; }
bool cpu_fntrace_get(u64, FnTraceRecord*) { return false; }
