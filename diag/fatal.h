// The fatal halt: the end of the run for errors the guest cannot survive.
// Any layer may call it; the application installs the crash-report writer
// (diag/writers.h).
#pragma once

// Has the installed writer write the crash reports for `message` once,
// prints the message and ends the process with exit code 1. Does not
// return.
[[noreturn]] void crash_fatal_halt(const char* message);
