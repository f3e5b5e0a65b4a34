#include "diag/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "diag/writers.h"

void crash_fatal_halt(const char* message) {
    static bool s_halting;   // a halt inside the reports writes nothing more
    // Said first, so that the reason is on record even if a report hangs.
    std::fprintf(stderr, "corvane: fatal: %s\n", message ? message : "(no message)");
    std::fflush(stdout);
    std::fflush(stderr);
    if (!s_halting) {
        s_halting = true;
        if (diag_writers().fatal_report) diag_writers().fatal_report(message);
    }
    std::exit(1);
}
