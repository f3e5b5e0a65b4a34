// Least form until the run report exists: the rings keep nothing and no
// report file is written.
#include "app/run_report.h"

void crash_write_run_report(const char*, const char*) {}
void trace_unknown_dispatch(u32, u32, u32, u32, u32) {}
void crash_note_hot_pair(u32, u32, u32, u32) {}
