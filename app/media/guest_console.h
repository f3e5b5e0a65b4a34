// The guest's console on the program's standard error. What the built-in
// BIOS, and the program it starts, write to its TTY goes out line by line
// as "tty: <line>"; when the BIOS refuses to boot, its last word is the
// reason the run gives for ending with exit code 1. Another BIOS keeps no
// such console: nothing is read then.
#pragma once
#include <string>

// Starts reading the console of a run on the built-in BIOS (`builtin`),
// else leaves it off.
void guest_console_start(bool builtin);
// Writes out the lines the guest finished since the last call (per VBlank).
void guest_console_drain(void);
// After the guest stopped: writes out the rest, an unfinished line too.
void guest_console_finish(void);
// After the guest stopped: true when the BIOS recorded a failure (a
// non-zero exit code), with *reason its last "BIOS: " line, else the code.
bool guest_console_failed(std::string* reason);
