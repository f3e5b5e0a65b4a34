#include "app/crash.h"

#include <cstdio>
#include <cstdlib>

// Until the run report exists the halt only says why it stopped.
void crash_fatal_halt(const char* message) {
    std::fprintf(stderr, "corvane: fatal: %s\n", message ? message : "(no message)");
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(1);
}
