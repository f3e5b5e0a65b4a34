// The last-run report and the rings that feed it. The application
// installs the writers (diag/writers.h).
#pragma once
#include "platform/types.h"

struct PlatformFault;   // platform/crash_signals.h

// Writes psx_last_run_report.json in the working directory: why the run
// ended (reason), the guest and host state, and for a fault its signal
// context (null otherwise).
void crash_write_run_report(const char* reason, const PlatformFault* fault);
// A guest address dispatch could not resolve by any fallback, for the
// report's dispatch-miss ring.
void trace_unknown_dispatch(u32 target, u32 physical, u32 ra, u32 a0, u32 a1);
// A call that came back to another frame than it left (freeze report).
void crash_note_hot_pair(u32 ret, u32 expected_sp, u32 ra, u32 actual_sp);
