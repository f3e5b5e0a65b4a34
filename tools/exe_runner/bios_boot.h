// Runs a PS-X EXE through the built-in BIOS: the machine starts at the
// reset vector, the BIOS boots, and the EXE is handed to it in place of the
// disc (a block at the top of RAM the BIOS takes over), so the BIOS loads
// and starts it through Exec. The BIOS's TTY ring is streamed out as the
// guest writes it.
#pragma once
#include <cstdio>
#include <string>

#include "platform/types.h"

struct CpuContext;
struct ExeImage;

// Puts the machine to power-on with the BIOS image in ROM and the EXE
// handed over; false with a reason when the image is not the one the
// built-in BIOS module was translated from or the EXE does not fit.
bool bios_boot_prepare(CpuContext* ctx, const std::string& bios_path, const ExeImage& exe, std::string* error);

struct BiosBootResult {
    bool cycle_limit;        // stopped at the cycle limit, not by the guest
    bool boot_point;         // the EXE's entry was reached
    u32 exit_code;           // the word exit and _exit record (RAM 0xBFFC)
    u64 cycles;
    u64 bless_verified;      // kernel functions the kernel check let run translated
    u64 bless_refusals;      // kernel functions refused by the kernel check
    u64 segment_events;      // calls through another segment than the code's own
};

// Runs the guest until it stops or max_cycles (0: none) have passed,
// writing the TTY text to `tty` (may be null).
BiosBootResult bios_boot_run(CpuContext* ctx, u64 max_cycles, std::FILE* tty);
