// The application's diagnostic writers: the rings, the parity trace, the
// run report and the fatal reports behind the entry points of diag/.
#include "app/crash.h"
#include "app/crash_report.h"
#include "app/parity_trace.h"
#include "app/trace_rings.h"
#include "diag/writers.h"

void crash_install_writers() {
    static DiagWriters writers;
    writers = DiagWriters{};
    writers.fatal_report = crash_write_fatal_reports;
    trace_rings_fill_writers(&writers);
    parity_trace_fill_writers(&writers);
    crash_report_fill_writers(&writers);
    diag_install_writers(&writers);
}
