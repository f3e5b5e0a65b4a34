// Bare runs: a PS-X EXE copied into RAM and run through the general
// dispatch with no BIOS code, every RAM address interpreted, until the
// cycle limit, a self-loop, a return to address 0 or a refusal. For the
// exe runner tool, its tests and the interpreter benchmarks.
#pragma once
#include <string>

#include "platform/types.h"

struct BiosBackend;
struct CpuContext;
struct ExeImage;

constexpr u32 BARE_DEFAULT_STACK = 0x801FFF00u;

// The machine's reset for a bare run is bare_machine_reset
// (machine/machine.h). Calls the interpreter hands to the BIOS backend are
// run by this backend: the general dispatch until the return address.
const BiosBackend* bare_backend(void);

// Copies the text into RAM and zeroes the BSS; false with a reason when the
// image does not fit the RAM in use.
bool exe_copy_into_ram(const ExeImage& image, std::string* error);
// pc = entry, gp from the header, sp (and fp) from the header's stack
// fields or BARE_DEFAULT_STACK when they give 0.
void exe_set_start_registers(CpuContext* ctx, const ExeImage& image);

enum BareStop : u32 {
    BARE_STOP_MAX_CYCLES,   // the cycle limit was reached
    BARE_STOP_LOOP,         // the PC stays in a loop of at most two instructions
    BARE_STOP_RETURNED,     // the guest PC became 0
    BARE_STOP_REFUSED,      // the interpreter refused an instruction
};
const char* bare_stop_name(BareStop stop);

struct BareRunLimits {
    u64 max_cycles = 0;   // 0 = none
    bool until_loop = false;
};
struct BareRunResult {
    BareStop stop;
    u32 pc;
    u64 cycles;
};
// Runs from ctx->pc. Unrunnable targets go to the dispatcher's miss path,
// and traps to the fatal halt (neither returns).
BareRunResult bare_run(CpuContext* ctx, const BareRunLimits& limits);

// True when the code at pc branches to itself with a delay slot that cannot
// change the branch's decision: execution stays there for good.
bool bare_is_self_loop(const CpuContext* ctx, u32 pc);
