// The last-run report and the rings that feed it. The application
// installs the writers (diag/writers.h).
#pragma once
#include "platform/types.h"

// Writes the last-run report with a reason (and an optional record text).
void crash_write_run_report(const char* reason, const char* record);
// An unresolved dispatch for the report's dispatch-miss ring.
void trace_unknown_dispatch(u32 target, u32 physical, u32 ra, u32 a0, u32 a1);
// A call that came back to another frame than it left (freeze report).
void crash_note_hot_pair(u32 ret, u32 expected_sp, u32 ra, u32 actual_sp);
