// Random MIPS code through the interpreter: the input's first words seed
// the registers, the rest is a small program at 0x80010000 run as a bare
// run (every instruction interpreted, calls through the bare backend)
// until a cycle budget, a self-loop or a return to 0.
#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/boot/bare_run.h"
#include "core/bus/code_validity.h"
#include "core/bus/memory.h"
#include "fuzz/fuzz_guest.h"
#include "fuzz/fuzz_support.h"
#include "platform/switches.h"

namespace {

constexpr u32 LOAD = 0x10000, MAX_CODE = 0x4000, SEEDED_REGISTERS = 8;
constexpr u32 k_break = 0x0000000D;
CpuContext* s_ctx;

void body(FuzzStream& in) {
    // RAM holds BREAKs around the program: a stretch of straight code runs
    // to the next transfer before the cycle budget is looked at, and zeroed
    // RAM would be hundreds of thousands of NOPs to the end of RAM.
    u8* const memory = mem_get_ram();
    for (u32 at = 0; at < mem_get_ram_size(); at += 4) std::memcpy(memory + at, &k_break, 4);
    for (u32 r = 1; r <= SEEDED_REGISTERS; ++r) s_ctx->gpr[r] = in.word();
    const size_t code = in.size - in.at < MAX_CODE ? in.size - in.at : MAX_CODE;
    std::memcpy(memory + LOAD, in.data + in.at, code);
    in.at += code;
    mem_note_host_ram_copy(0, mem_get_ram_size());
    s_ctx->gpr[29] = BARE_DEFAULT_STACK;
    s_ctx->pc = 0x80000000u | LOAD;
    BareRunLimits limits;
    limits.max_cycles = 50000;
    limits.until_loop = true;
    (void)bare_run(s_ctx, limits);
}

}  // namespace

int fuzz_interp(const uint8_t* data, size_t size) {
    // A call nest is unwound for the cycle budget only when it returns, so
    // code that keeps calling runs a stretch per level until the recursion
    // halt: the lowest limit reaches the same halt sooner.
    runtime_switches.recursion_limit = 32;
    s_ctx = fuzz_guest_machine();
    FuzzStream in{data, size};
    fuzz_guest_run(body, in);
    return 0;
}
