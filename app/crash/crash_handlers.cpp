// The process handlers and the fatal reports: faults and the fatal halt
// write the run report for their reason, stop signals ask the emulation
// thread for an orderly end (and end the run themselves when it does not
// come), and the exit handler reports every other exit.
#include "app/crash/crash.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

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

// The stop: asked by a signal, then taken by whichever thread ends the
// process (the emulation thread's hook or, after the grace, the signal
// thread); only one of them exits.
std::atomic<bool> s_stop_requested{false};
std::atomic<bool> s_stop_taken{false};

bool take_stop() {
    bool expected = false;
    return s_stop_taken.compare_exchange_strong(expected, true);
}

void on_stop(PlatformStopKind kind) {
    // The first signal names the origin; a later one finds the stop under
    // way and waits with it.
    if (!s_stop_requested.load()) {
        sched_set_exit_origin(kind == PLATFORM_STOP_INTERRUPT   ? "signal_sigint"
                              : kind == PLATFORM_STOP_TERMINATE ? "signal_sigterm"
                                                                : "console_close");
        s_stop_requested.store(true);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CRASH_STOP_GRACE_MS);
    while (!s_stop_taken.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The emulation thread never came to a VBlank (a guest that hangs, a
    // modal menu, start-up not yet done): the exit handlers run here, on an
    // ordinary thread, the report among them.
    if (take_stop()) std::exit(0);
    for (;;) pause();   // the emulation thread is ending the process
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

bool crash_stop_requested() { return s_stop_requested.load(std::memory_order_relaxed); }
bool crash_claim_stop() { return s_stop_requested.load() && take_stop(); }
