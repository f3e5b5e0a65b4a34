// The built-in BIOS's console as the host sees it: the BIOS appends what
// the guest writes to standard output to a ring in RAM (0xC000: a count of
// every byte ever written, then 0xFFC bytes holding byte n at n mod 0xFFC),
// and records the code the guest exits with in the word at 0xBFFC. Only the
// built-in BIOS keeps these; with another BIOS the RAM there is its own.
#pragma once
#include <string>

#include "platform/types.h"

struct BiosConsoleReader {
    u32 taken = 0;   // ring bytes already taken
};

// Appends to *out what the guest wrote since the last call. Bytes the ring
// no longer holds are skipped; a count that went backwards (the BIOS clears
// its RAM at reset) starts over.
void bios_console_take(BiosConsoleReader* reader, std::string* out);
// The exit-code word: what exit and _exit recorded (0 until then).
u32 bios_console_exit_code(void);
