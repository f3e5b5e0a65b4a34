// Runs the built-in BIOS from the reset vector: it boots the disc in the
// drive, or a PS-X EXE handed to it in place of the disc (a block at the
// top of RAM the BIOS takes over), loading and starting the program
// through Exec. The BIOS's TTY ring is streamed out as the guest writes it.
#pragma once
#include <cstdio>
#include <string>

#include "platform/types.h"

struct CpuContext;
struct ExeImage;

// Loads a BIOS module (native_tier/biosmod): the BIOS then runs on its
// backend, and the image must be the one it was translated from. False
// with the loader's reason.
bool bios_boot_use_module(const std::string& module_path, std::string* error);

// Puts the machine to power-on with the BIOS image in ROM and the EXE
// handed over; false with a reason when the image is not the one the
// built-in BIOS module was translated from or the EXE does not fit.
bool bios_boot_prepare(CpuContext* ctx, const std::string& bios_path, const ExeImage& exe, std::string* error);

// Puts the machine to power-on with the BIOS image in ROM and the disc
// mounted: the BIOS boots the disc. The program the disc names (SYSTEM.CNF's
// BOOT line, else PSX.EXE) is also read here, so that its entry is the boot
// point and its text the image the guard compares; a disc whose program
// cannot be read that way still boots without either (the BIOS then says
// why it cannot start it). False with a reason for a wrong BIOS image or a
// disc image that cannot be opened.
bool bios_boot_prepare_disc(CpuContext* ctx, const std::string& bios_path, const std::string& disc_path,
                            std::string* error);

// The file a SYSTEM.CNF text boots: its BOOT line's path without the
// "cdrom:" device, leading separators and ";" version ("DIR\NAME.EXE"),
// or "PSX.EXE" when the text has no BOOT line.
std::string bios_boot_file_from_config(const std::string& text);

struct BiosBootResult {
    bool cycle_limit;        // stopped at the cycle limit, not by the guest
    bool boot_point;         // the EXE's entry was reached
    u32 exit_code;           // the word exit and _exit record (RAM 0xBFFC)
    u64 cycles;
    u64 bless_verified;      // kernel functions the kernel check let run translated
    u64 bless_refusals;      // kernel functions refused by the kernel check
    u64 segment_events;      // calls through another segment than the code's own
    bool refused;            // the interpreter refused an instruction: the run stopped there
    u32 refused_pc, refused_insn;
    const char* refused_reason;
};

// Runs the guest until it stops or max_cycles (0: none) have passed,
// writing the TTY text to `tty` (may be null).
BiosBootResult bios_boot_run(CpuContext* ctx, u64 max_cycles, std::FILE* tty);
