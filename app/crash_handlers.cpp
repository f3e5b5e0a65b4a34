// Least form of the process handlers until the run report and the crash
// reports exist: SIGINT and SIGTERM end the process with exit code 0, as a
// closed console does.
#include "app/crash.h"

#include <csignal>
#include <unistd.h>

static void on_stop_signal(int) { _exit(0); }

void crash_install_handlers() {
    struct sigaction sa = {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}
