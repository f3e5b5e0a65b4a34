// Precision tracking costs. Each hook called with tracking off (it must
// return at once: the active flag is its first test), the inline gates of
// translated code (a load, a store and an ALU hook skipped), the load,
// store and ALU hooks with tracking on, and a translated program (the
// workout) run with tracking off, on, and on in CPU mode.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstring>

#include "core/abi/bios_loop.h"
#include "core/abi/unit_support.h"
#include "core/boot/exe_image.h"
#include "core/bus/memory.h"
#include "core/cpu/interp.h"
#include "core/cpu/interp_handoff.h"
#include "devices/pgxp.h"
#include "tests/recompiler/run/game_switch.h"
#include "tests/support/guest_machine.h"

namespace fx_workout {
extern const GameModuleTables k_tables;
}

namespace {

constexpr u32 LW_T1 = 0x8C890010;      // lw t1, 16(a0)
constexpr u32 SW_T1 = 0xAC890010;      // sw t1, 16(a0)
constexpr u32 ADDIU_T1 = 0x25290004;   // addiu t1, t1, 4
constexpr u32 AND_T2 = 0x01285024;     // and t2, t1, t0
constexpr u32 ADDU_T2 = 0x01285021;    // addu t2, t1, t0
constexpr u32 MULT = 0x01280018;       // mult t1, t0
constexpr u32 MTC2_T1 = 0x48897000;    // mtc2 t1, SXY2
constexpr u32 DATA = 0x80101000;
constexpr u32 WORD = 0x0065000A;

CpuContext s_ctx;

GuestMachine& machine(void) {
    static GuestMachine m;
    static bool ready = false;
    if (!ready) {
        m.reset("bench_pgxp");
        ready = true;
    }
    return m;
}

// Tracking on with t1 and the word at DATA + 16 holding a screen position.
void track(bool on, bool cpu_mode = false) {
    machine();
    pgxp_set_enabled(on);
    pgxp_set_cpu_mode(cpu_mode);
    if (!on) return;
    s_ctx.gte_data[14] = WORD;
    pgxp_record_sxy(0x000A4000, 0x00658000, 300, WORD);
    pgxp_on_cop2_move(&s_ctx, 0x48097000, WORD, 0);   // mfc2 t1, SXY2
    pgxp_on_store(&s_ctx, SW_T1, DATA + 16, WORD);
}

// One call of each hook as the CPU paths make it, with tracking off.
void off_load(u32 v) { pgxp_on_load(&s_ctx, LW_T1, DATA + 16, v); }
void off_store(u32 v) { pgxp_on_store(&s_ctx, SW_T1, DATA + 16, v); }
void off_alu(u32 v) { pgxp_on_alu(&s_ctx, ADDIU_T1, v + 4, v, 4); }
void off_muldiv(u32 v) { pgxp_on_muldiv(&s_ctx, MULT, 0, v, v, 1); }
void off_cop2(u32 v) { pgxp_on_cop2_move(&s_ctx, MTC2_T1, v, 0); }
void off_store_sxy(u32 v) { pgxp_store_sxy(v, 14); }
void off_invalidate(u32 v) { pgxp_invalidate_word(v); }

template <void (*Hook)(u32)>
void BM_HookOff(benchmark::State& state) {
    track(false);
    u32 v = DATA;
    for (auto _ : state) {
        benchmark::DoNotOptimize(v);
        Hook(v);
    }
}
BENCHMARK_TEMPLATE(BM_HookOff, off_load);
BENCHMARK_TEMPLATE(BM_HookOff, off_store);
BENCHMARK_TEMPLATE(BM_HookOff, off_alu);
BENCHMARK_TEMPLATE(BM_HookOff, off_muldiv);
BENCHMARK_TEMPLATE(BM_HookOff, off_cop2);
BENCHMARK_TEMPLATE(BM_HookOff, off_store_sxy);
BENCHMARK_TEMPLATE(BM_HookOff, off_invalidate);

// As translated code reaches the hooks: the flag is tested inline and the
// call is skipped.
void BM_TranslatedGateOff(benchmark::State& state) {
    track(false);
    u32 v = DATA;
    for (auto _ : state) {
        benchmark::DoNotOptimize(v);
        tu_hook_load(&s_ctx, LW_T1, v, v);
        tu_hook_store(&s_ctx, SW_T1, v, v);
        tu_hook_alu(pgxp_hooks_active != 0, &s_ctx, ADDIU_T1, v, v, 4);
    }
}
BENCHMARK(BM_TranslatedGateOff);

void BM_LoadOn(benchmark::State& state) {
    track(true);
    for (auto _ : state) pgxp_on_load(&s_ctx, LW_T1, DATA + 16, WORD);
    pgxp_set_enabled(false);
}
BENCHMARK(BM_LoadOn);

void BM_StoreOn(benchmark::State& state) {
    track(true);
    for (auto _ : state) pgxp_on_store(&s_ctx, SW_T1, DATA + 16, WORD);
    pgxp_set_enabled(false);
}
BENCHMARK(BM_StoreOn);

// An immediate add (a reset without CPU mode), a logic operation carrying
// both halves, and a register add in CPU mode.
void BM_AluOn(benchmark::State& state, u32 insn, bool cpu_mode) {
    track(true, cpu_mode);
    for (auto _ : state) pgxp_on_alu(&s_ctx, insn, WORD, WORD, 0x00010001);
    pgxp_set_enabled(false);
}
BENCHMARK_CAPTURE(BM_AluOn, addiu, ADDIU_T1, false);
BENCHMARK_CAPTURE(BM_AluOn, and_, AND_T2, false);
BENCHMARK_CAPTURE(BM_AluOn, addu_cpu_mode, ADDU_T2, true);

// The workout program, translated, from its entry to its done mark.
constexpr u32 STOP = 0x80001234;
constexpr u32 DONE_MARK = 0xD0D0D0D0;
constexpr u32 ROUNDS_WORD = 0x8017FFF0;
std::jmp_buf s_done;

void watch_write32(u32 address, u32 value) {
    if (value == DONE_MARK && ((address & 0x1FFFFFFFu) >> 16) == 0x18) std::longjmp(s_done, 1);
    mem_write32(address, value);
}

void BM_WorkoutTranslated(benchmark::State& state, int mode) {
    GuestMachine& m = machine();
    std::string error;
    const ExeImage exe = exe_load_file(WORKOUT_EXE, &error);
    const u32 load = exe_header_word(exe.header, EXE_OFF_LOAD_ADDRESS), entry = exe_header_word(exe.header, EXE_OFF_ENTRY_PC);
    const u32 phys = load & 0x1FFFFFFFu;
    pgxp_set_enabled(mode > 0);
    pgxp_set_cpu_mode(mode > 1);
    for (auto _ : state) {
        std::memset(ram + phys, 0, 0x10000);
        std::memcpy(ram + phys, exe.payload.data(), exe.payload.size());
        mem_set_exe_image(phys, ram + phys, (u32)exe.payload.size());
        m.poke(ROUNDS_WORD, {200});
        CpuContext& ctx = m.ctx;
        std::memset(ctx.gpr, 0, sizeof ctx.gpr);
        ctx.gpr[GPR_RA] = STOP;
        ctx.write32 = watch_write32;
        game_switch_set(&fx_workout::k_tables);
        if (setjmp(s_done) == 0) cpu_bios_entry_until(&ctx, entry, STOP);
        translated_depth = 0;
        bios_dispatch_depth = 0;
        mixed_call_depth = 0;
        cpu_clear_interp_load_delay();
        game_switch_set(nullptr);
    }
    pgxp_set_cpu_mode(false);
    pgxp_set_enabled(false);
}
BENCHMARK_CAPTURE(BM_WorkoutTranslated, tracking_off, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WorkoutTranslated, tracking_on, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WorkoutTranslated, tracking_cpu_mode, 2)->Unit(benchmark::kMillisecond);

}  // namespace
