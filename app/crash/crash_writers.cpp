// The application's diagnostic writers: the rings, the parity trace, the
// run report, the hot-pair table and the fatal reports behind the entry
// points of diag/.
#include "app/crash/crash.h"
#include "app/crash/crash_report.h"
#include "app/freeze/freeze_watchdog.h"
#include "app/diag/parity_trace.h"
#include "app/diag/trace_rings.h"
#include "diag/writers.h"

namespace {
// The fatal halt and the fault handler leave one freeze dump of kind
// "fatal" after their report.
void write_fatal_freeze_dump(const char*) { crash_write_fatal_freeze_dump(crash_fatal_reason()); }
}  // namespace

void crash_install_writers() {
    static DiagWriters writers;
    writers = DiagWriters{};
    writers.fatal_report = crash_write_fatal_reports;
    writers.hot_pair = crash_note_hot_pair_entry;
    trace_rings_fill_writers(&writers);
    parity_trace_fill_writers(&writers);
    crash_report_fill_writers(&writers);
    diag_install_writers(&writers);
    crash_set_dump_writer(write_fatal_freeze_dump);
}
