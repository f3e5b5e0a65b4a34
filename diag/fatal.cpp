#include "diag/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "diag/writers.h"

void crash_fatal_halt(const char* message) {
    static bool s_halting;   // a writer that fails fatally must not recurse
    if (!s_halting) {
        s_halting = true;
        if (diag_writers().fatal_report) diag_writers().fatal_report(message);
    }
    std::fprintf(stderr, "corvane: fatal: %s\n", message ? message : "(no message)");
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(1);
}
