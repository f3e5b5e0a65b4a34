// The guest harnesses' machine, bus operations and run. This file also
// holds the programs' own fatal halt: a harness program links it in place
// of the runtime's, so that a halt the runtime makes on purpose ends one
// input rather than the fuzzer.
#include "fuzz/fuzz_guest.h"

#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "core/cpu/interp_handoff.h"
#include "core/dispatch/dispatch.h"
#include "core/exc/exc.h"
#include "core/time/clock.h"
#include "diag/fatal.h"
#include "fuzz/fuzz_support.h"
#include "gpu/renderer/renderer.h"
#include "machine/machine.h"

namespace {

// Guest time one input may pass, about 90 ms of the console's: a guest may
// lawfully ask for an event every few cycles (a root counter with target
// 1), and such an input must stay within the fuzzer's timeout.
constexpr u32 CYCLES_PER_INPUT = 3000000;

// State a longjmp must not lose: plain statics.
std::jmp_buf s_halted;
bool s_armed;
CpuContext s_ctx;
u32 s_cycles_left;

// The halts the runtime makes on purpose, by the start of their message.
const char* const k_fail_fast[] = {
    "GPU GP0 unknown command",   "GPU GP1 unknown command",    "DMA ch",
    "GTE unimplemented command", "FAIL-FAST unknown dispatch", "DISPATCH FATAL: misaligned target",
    "dispatch recursion guard tripped",
    "BREAK @ PC=",               "OVERFLOW @ PC=",             "ADEL: ",
    "SYSCALL ",
};

bool on_purpose(const char* message) {
    for (const char* prefix : k_fail_fast)
        if (std::strncmp(message, prefix, std::strlen(prefix)) == 0) return true;
    return false;
}

// The host-side counts of nested guest frames that the jump left behind.
void forget_unwound_frames(void) {
    bios_dispatch_depth = 0;
    translated_depth = 0;
    mixed_call_depth = 0;
    dma_active_depth = 0;
    exc_clear_host_call_depth();
    cpu_dispatch_reread_settings();   // the recursion guard may trip again
}

u32 aligned(u32 offset, u32 width) { return offset & ~(width - 1); }

}  // namespace

[[noreturn]] void crash_fatal_halt(const char* message) {
    const char* text = message ? message : "(no message)";
    if (s_armed && on_purpose(text)) std::longjmp(s_halted, 1);
    std::fprintf(stderr, "corvane: fatal: %s\n", text);
    std::fflush(stderr);
    std::abort();
}

CpuContext* fuzz_guest_machine(void) {
    static const bool ready = [] {
        renderer_use_backend(nullptr, RENDERER_SOFTWARE);
        return true;
    }();
    (void)ready;
    bare_machine_reset_quick(&s_ctx);
    return &s_ctx;
}

bool fuzz_guest_run(void (*body)(FuzzStream& in), FuzzStream& in) {
    // The CPU's traps leave psx_crash.txt in the working folder: the run
    // has the temporary one, the caller gets its own back.
    static char s_caller_dir[4096];
    if (!getcwd(s_caller_dir, sizeof s_caller_dir) || chdir(fuzz_temp_dir().c_str()) != 0)
        fuzz_fail("cannot enter the temporary folder");
    bool finished = false;
    s_cycles_left = CYCLES_PER_INPUT;
    if (setjmp(s_halted) == 0) {
        s_armed = true;
        body(in);
        finished = true;
    } else {
        forget_unwound_frames();
    }
    s_armed = false;
    if (chdir(s_caller_dir) != 0) fuzz_fail("cannot go back to the working folder");
    return finished;
}

void fuzz_guest_advance(u32 cycles) {
    const u32 n = cycles < s_cycles_left ? cycles : s_cycles_left;
    if (n == 0) return;
    s_cycles_left -= n;
    clock_add_cycles(n);
    clock_run_events();
}

void fuzz_guest_bus_ops(FuzzStream& in, const FuzzWindow* windows, u32 count, u32 max_steps) {
    constexpr u32 RAM_PAGE = 0x80010000u, RAM_PAGE_WORDS = 0x4000;
    for (u32 step = 0; step < max_steps && in.more(); ++step) {
        const u8 op = in.byte();
        const FuzzWindow& w = windows[(op >> 4) % count];
        const u16 at = in.half();
        const u32 offset = at % w.size;
        switch (op & 7) {
        case 0: mem_write32(w.base + aligned(offset, 4), in.word()); break;
        case 1: mem_write16(w.base + aligned(offset, 2), in.half()); break;
        case 2: mem_write8(w.base + offset, in.byte()); break;
        case 3: (void)mem_read32(w.base + aligned(offset, 4)); break;
        case 4: (void)mem_read16(w.base + aligned(offset, 2)); break;
        case 5: (void)mem_read8(w.base + offset); break;
        case 6: mem_write32(RAM_PAGE + 4 * (at % RAM_PAGE_WORDS), in.word()); break;
        default: fuzz_guest_advance(64u * (1u + in.half())); break;
        }
    }
}

namespace {

// The drive's parameters: the run's body is a plain function.
struct Drive {
    const FuzzWindow* windows;
    u32 count, max_steps, settle_cycles;
} s_drive;

void drive_body(FuzzStream& in) {
    fuzz_guest_bus_ops(in, s_drive.windows, s_drive.count, s_drive.max_steps);
    fuzz_guest_advance(s_drive.settle_cycles);
}

}  // namespace

void fuzz_guest_drive(const uint8_t* data, size_t size, const FuzzWindow* windows, u32 count, u32 max_steps,
                      u32 settle_cycles) {
    fuzz_guest_machine();
    s_drive = Drive{windows, count, max_steps, settle_cycles};
    FuzzStream in{data, size};
    fuzz_guest_run(drive_body, in);
}
