// The process-level crash handling of the application: its signal
// handlers and the diagnostic writers behind the fatal halt, the trace
// rings, the run report and the memory observers (diag/).
#pragma once
#include "diag/fatal.h"

// Installs the process-level handlers: interrupt and termination requests
// end the run with exit code 0.
void crash_install_handlers();
// Installs the application's diagnostic writers (diag/writers.h).
void crash_install_writers();
