// Guest instructions per second of the same program, the translator's
// workout (switch tables, calls through pointers, byte loops, multiply and
// divide, GTE work), run through the runtime with its translated module and
// with the interpreter alone. One run is many rounds of the program, from
// its entry to its done mark.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstring>

#include "core/bios_loop.h"
#include "core/exe_image.h"
#include "core/interp.h"
#include "core/interp_handoff.h"
#include "core/memory.h"
#include "tests/recompiler/run/game_switch.h"
#include "tests/support/guest_machine.h"

namespace fx_workout {
extern const GameModuleTables k_tables;
}

namespace {

constexpr u32 STOP = 0x80001234;
constexpr u32 DONE_MARK = 0xD0D0D0D0;
constexpr u32 ROUNDS_WORD = 0x8017FFF0;
constexpr u32 ROUNDS = 400;

std::jmp_buf s_done;

void watch_write32(u32 address, u32 value) {
    if (value == DONE_MARK && ((address & 0x1FFFFFFFu) >> 16) == 0x18) std::longjmp(s_done, 1);
    mem_write32(address, value);
}

struct Bench {
    GuestMachine m;
    ExeImage exe;
    u32 load = 0, entry = 0;
    bool ready = false;
};

Bench& bench(void) {
    static Bench b;
    if (!b.ready) {
        std::string error;
        b.exe = exe_load_file(WORKOUT_EXE, &error);
        b.load = exe_header_word(b.exe.header, EXE_OFF_LOAD_ADDRESS);
        b.entry = exe_header_word(b.exe.header, EXE_OFF_ENTRY_PC);
        b.m.reset("bench_recompiler");
        b.ready = true;
    }
    return b;
}

// One run from a fresh copy of the program, its data and bss.
void run(Bench& b, bool translated) {
    const u32 phys = b.load & 0x1FFFFFFFu;
    std::memset(ram + phys, 0, 0x10000);
    std::memcpy(ram + phys, b.exe.payload.data(), b.exe.payload.size());
    mem_set_exe_image(phys, ram + phys, (u32)b.exe.payload.size());
    b.m.poke(ROUNDS_WORD, {ROUNDS});
    CpuContext& ctx = b.m.ctx;
    std::memset(ctx.gpr, 0, sizeof ctx.gpr);
    ctx.gpr[GPR_RA] = STOP;
    ctx.write32 = watch_write32;
    game_switch_set(translated ? &fx_workout::k_tables : nullptr);
    if (setjmp(s_done) == 0) cpu_bios_entry_until(&ctx, b.entry, STOP);
    translated_depth = 0;
    bios_dispatch_depth = 0;
    mixed_call_depth = 0;
    cpu_clear_interp_load_delay();
    game_switch_set(nullptr);
}

void BM_Workout(benchmark::State& state, bool translated) {
    Bench& b = bench();
    // The instructions of one run, as the interpreter counts them.
    const u64 before = cpu_dispatch_instruction_count();
    run(b, false);
    const u64 instructions = cpu_dispatch_instruction_count() - before;
    const u64 interpreted_before = cpu_dispatch_instruction_count();
    for (auto _ : state) run(b, translated);
    state.SetItemsProcessed((int64_t)(state.iterations() * instructions));
    state.counters["guest_insns_per_run"] = (double)instructions;
    // Instructions the interpreter ran per run (all of them, or what the
    // translated module left to it).
    state.counters["interpreted_per_run"] =
        (double)(cpu_dispatch_instruction_count() - interpreted_before) / (double)state.iterations();
}

BENCHMARK_CAPTURE(BM_Workout, interpreted, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Workout, translated, true)->Unit(benchmark::kMillisecond);

}  // namespace
