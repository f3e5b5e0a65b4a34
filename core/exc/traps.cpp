// Traps that end the run, and the crash halt that records why in
// psx_crash.txt in the working directory.
#include <cstdio>
#include <cstring>
#include <string>

#include "diag/fatal.h"
#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "core/exc/scheduler.h"
#include "platform/atomic_file.h"

// Null text counts as empty. The file is written before the halt, which does not return, and a
// failed write does not prevent it.
void exc_crash_halt(const char* text) {
    const char* t = text ? text : "";
    // Written whole, never seen half-done.
    const std::string line = std::string(t) + "\n";
    platform_write_file_atomic("psx_crash.txt", line.data(), line.size(), nullptr);
    crash_fatal_halt(t);
}

void exc_break(CpuContext*, u32 code, u32 pc) {
    char msg[64];
    // The code field of a break instruction has 20 bits, hence the mask and the five hex digits.
    std::snprintf(msg, sizeof msg, "BREAK @ PC=0x%08X, code=0x%05X", pc, code & 0xFFFFF);
    exc_crash_halt(msg);
}

void exc_overflow(CpuContext* ctx) {
    char msg[48];
    std::snprintf(msg, sizeof msg, "OVERFLOW @ PC=0x%08X", ctx->pc);
    exc_crash_halt(msg);
}

void exc_address_error(CpuContext* ctx, u32 address, u32 pc) {
    char msg[1024];
    const u32* r = ctx->gpr;
    int n = std::snprintf(msg, sizeof msg,
                          "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n  Callback table at "
                          "0x800DFEE0:",
                          address, pc, r[31], r[2], r[4], r[25], 1);
    // snprintf returns the length it wanted, which can exceed the buffer. Testing n before each
    // append keeps sizeof msg - n from wrapping. The 11 words end at 0x800DFF08, just below the
    // mask word at 0x800DFF0C.
    for (u32 i = 0; i < 11 && n > 0 && (size_t)n < sizeof msg; ++i) {
        // Starts at zero so that a peek that stores nothing prints as 0.
        u32 w = 0;
        mem_peek32(0x800DFEE0u + 4 * i, &w);
        n += std::snprintf(msg + n, sizeof msg - n, " [%d]=0x%08X", (int)i, w);
    }
    u32 mask = 0;
    mem_peek32(0x800DFF0Cu, &mask);
    if (n > 0 && (size_t)n < sizeof msg)
        std::snprintf(msg + n, sizeof msg - n, "\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X", mask, r[16], r[17], r[18]);
    exc_crash_halt(msg);
}
