// The process-level crash handling of the application: the handlers that
// route faults, stop signals and the normal exit into the run report
// (app/crash/crash_report.h), and the diagnostic writers behind the fatal halt,
// the trace rings, the run report and the memory observers (diag/).
#pragma once
#include "diag/fatal.h"

// Installs, early in start-up and before any other thread exists:
// - the stop signals SIGINT, SIGTERM and SIGHUP, blocked in every thread
//   and taken by one signal thread, which records the exit origin
//   ("signal_sigint", "signal_sigterm", "console_close") and asks the
//   emulation thread to stop: its next VBlank hook ends the run in order
//   (crash_claim_stop). A guest that reaches no VBlank within
//   CRASH_STOP_GRACE_MS is ended from the signal thread. Either way the
//   exit code is 0 and the exit work (report, card flush, options save)
//   never runs inside a signal handler;
// - the fault signals SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an
//   alternate stack: report with the signal context, reason "signal_N",
//   then the signal's default action;
// - the exit handler: every exit without a fatal event leaves a report
//   with the reason "atexit".
void crash_install_handlers();
// Installs the application's diagnostic writers (diag/writers.h).
void crash_install_writers();
// The fatal halt's writer: records the fatal reason (the message, or
// "(fatal)"), writes the report and the fatal dump.
void crash_write_fatal_reports(const char* message);

// The fatal reason: null until the first fatal event (the fatal halt or a
// fault); a set reason means the run already ended in one.
const char* crash_fatal_reason();
// The freeze watchdog's writer of a dump of the given kind; the fatal
// halt and the fault handler write one of kind "fatal" after the report.
typedef void (*CrashDumpWriter)(const char* kind);
void crash_set_dump_writer(CrashDumpWriter writer);

// How long a stop signal waits for the emulation thread to take the stop.
constexpr unsigned CRASH_STOP_GRACE_MS = 2000;
// A stop signal has asked the run to end (any thread; a relaxed read).
bool crash_stop_requested();
// The emulation thread takes the asked-for stop and then ends the process
// itself; false when no stop was asked for or the signal thread, its
// patience spent, ends the process already.
bool crash_claim_stop();
