// Guest instructions per second of the same program run through the
// runtime with its translated module and with the interpreter alone. Two
// programs: the workout (switch tables, calls through pointers, byte loops
// of short blocks, multiply and divide, GTE work) and the mixer (long
// arithmetic blocks over a word table). One run is many rounds of the
// program, from its entry to its done mark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "core/abi/bios_loop.h"
#include "core/boot/exe_image.h"
#include "core/cpu/interp.h"
#include "core/cpu/interp_handoff.h"
#include "core/bus/memory.h"
#include "bench/bench_ratio.h"
#include "tests/recompiler/run/game_switch.h"
#include "tests/support/guest_machine.h"

namespace fx_workout {
extern const GameModuleTables k_tables;
}
namespace fx_mixer {
extern const GameModuleTables k_tables;
}

namespace {

constexpr u32 STOP = 0x80001234;
constexpr u32 DONE_MARK = 0xD0D0D0D0;
constexpr u32 ROUNDS_WORD = 0x8017FFF0;

std::jmp_buf s_done;

void watch_write32(u32 address, u32 value) {
    if (value == DONE_MARK && ((address & 0x1FFFFFFFu) >> 16) == 0x18) std::longjmp(s_done, 1);
    mem_write32(address, value);
}

struct Program {
    const char* exe_path;
    const GameModuleTables* tables;
    u32 rounds;
};
const Program k_workout = {WORKOUT_EXE, &fx_workout::k_tables, 400};
const Program k_mixer = {MIXER_EXE, &fx_mixer::k_tables, 2000};

struct Loaded {
    ExeImage exe;
    u32 load = 0, entry = 0;
};

GuestMachine& machine(void) {
    static GuestMachine m;
    static bool ready = false;
    if (!ready) {
        m.reset("bench_recompiler");
        ready = true;
    }
    return m;
}

Loaded load(const Program& p) {
    Loaded l;
    std::string error;
    l.exe = exe_load_file(p.exe_path, &error);
    l.load = exe_header_word(l.exe.header, EXE_OFF_LOAD_ADDRESS);
    l.entry = exe_header_word(l.exe.header, EXE_OFF_ENTRY_PC);
    return l;
}

// One run from a fresh copy of the program, its data and bss.
void run(const Program& p, const Loaded& l, bool translated) {
    GuestMachine& m = machine();
    const u32 phys = l.load & 0x1FFFFFFFu;
    std::memset(ram + phys, 0, 0x10000);
    std::memcpy(ram + phys, l.exe.payload.data(), l.exe.payload.size());
    mem_set_exe_image(phys, ram + phys, (u32)l.exe.payload.size());
    m.poke(ROUNDS_WORD, {p.rounds});
    CpuContext& ctx = m.ctx;
    std::memset(ctx.gpr, 0, sizeof ctx.gpr);
    ctx.gpr[GPR_RA] = STOP;
    ctx.write32 = watch_write32;
    game_switch_set(translated ? p.tables : nullptr);
    if (setjmp(s_done) == 0) cpu_bios_entry_until(&ctx, l.entry, STOP);
    translated_depth = 0;
    bios_dispatch_depth = 0;
    mixed_call_depth = 0;
    cpu_clear_interp_load_delay();
    game_switch_set(nullptr);
}

void BM_Program(benchmark::State& state, const Program* p, bool translated) {
    const Loaded l = load(*p);
    // The instructions of one run, as the interpreter counts them.
    const u64 before = cpu_dispatch_instruction_count();
    run(*p, l, false);
    const u64 instructions = cpu_dispatch_instruction_count() - before;
    const u64 interpreted_before = cpu_dispatch_instruction_count();
    for (auto _ : state) run(*p, l, translated);
    state.SetItemsProcessed((int64_t)(state.iterations() * instructions));
    state.counters["guest_insns_per_run"] = (double)instructions;
    // Instructions the interpreter ran per run (all of them, or what the
    // translated module left to it).
    state.counters["interpreted_per_run"] =
        (double)(cpu_dispatch_instruction_count() - interpreted_before) / (double)state.iterations();
}

// Translated against interpreted in the same run: each iteration runs the
// program both ways, and the ratio of the fastest run of each (in thread
// CPU time) is reported, so that a loaded machine shifts both alike.
void BM_Ratio(benchmark::State& state, const Program* p) {
    const Loaded l = load(*p);
    double best_interpreted = 1e30, best_translated = 1e30;
    for (auto _ : state) {
        const double t0 = bench_thread_seconds();
        run(*p, l, false);
        const double t1 = bench_thread_seconds();
        run(*p, l, true);
        const double t2 = bench_thread_seconds();
        best_interpreted = std::min(best_interpreted, t1 - t0);
        best_translated = std::min(best_translated, t2 - t1);
    }
    state.counters["interpreted_ms"] = best_interpreted * 1e3;
    state.counters["translated_ms"] = best_translated * 1e3;
    state.counters["translated_x"] = best_interpreted / best_translated;
}

BENCHMARK_CAPTURE(BM_Program, workout_interpreted, &k_workout, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Program, workout_translated, &k_workout, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Program, mixer_interpreted, &k_mixer, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Program, mixer_translated, &k_mixer, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ratio, workout, &k_workout)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ratio, mixer, &k_mixer)->Unit(benchmark::kMillisecond);

}  // namespace
