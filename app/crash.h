// The fatal halt: the end of the run for errors the guest cannot survive.
#pragma once

// Writes the crash reports with `message` once and ends the process with
// exit code 1. Does not return.
[[noreturn]] void crash_fatal_halt(const char* message);

// Installs the process-level handlers: interrupt and termination requests
// end the run with exit code 0.
void crash_install_handlers();
