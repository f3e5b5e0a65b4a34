// The process handlers and the fatal reports: faults and the fatal halt
// write the run report for their reason, stop signals end the run in
// order on the signal thread, and the exit handler reports every other
// exit.
#include "app/crash/crash.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/crash/crash_report.h"
#include "core/exc/scheduler.h"
#include "diag/writers.h"
#include "platform/crash_signals.h"

namespace {

// A fault report that hangs (the fault struck while the dynamic loader
// held its lock) must not keep the process alive.
constexpr unsigned FAULT_REPORT_SECONDS = 10;

const char* volatile s_fatal_reason;
char s_fatal_text[1024];
char s_signal_reason[64];
CrashDumpWriter s_dump_writer;

void write_dump(void) {
    if (CrashDumpWriter w = s_dump_writer) w("fatal");
}

void on_fault(const PlatformFault* fault) {
    alarm(FAULT_REPORT_SECONDS);
    std::snprintf(s_signal_reason, sizeof s_signal_reason, "signal_%d", fault->signo);
    if (!s_fatal_reason) s_fatal_reason = s_signal_reason;
    crash_report_write(s_signal_reason, fault);
    write_dump();
}

void on_stop(PlatformStopKind kind) {
    sched_set_exit_origin(kind == PLATFORM_STOP_INTERRUPT   ? "signal_sigint"
                          : kind == PLATFORM_STOP_TERMINATE ? "signal_sigterm"
                                                            : "console_close");
    // An ordinary thread: the exit handlers run here, the report among them.
    std::exit(0);
}

void on_exit_report(void) {
    if (!s_fatal_reason) crash_report_write("atexit", nullptr);
}

}  // namespace

void crash_write_fatal_reports(const char* message) {
    // The caller's text may live in a frame that the exit is about to end.
    std::snprintf(s_fatal_text, sizeof s_fatal_text, "%s", message ? message : "(fatal)");
    s_fatal_reason = s_fatal_text;
    crash_report_write(s_fatal_text, nullptr);
    write_dump();
}

void crash_install_handlers() {
    crash_report_prepare();
    platform_start_stop_signal_thread(on_stop);
    platform_install_fault_handler(on_fault);
    static bool registered = false;
    if (!registered) registered = std::atexit(on_exit_report) == 0;
}

const char* crash_fatal_reason() { return s_fatal_reason; }
void crash_set_dump_writer(CrashDumpWriter writer) { s_dump_writer = writer; }
