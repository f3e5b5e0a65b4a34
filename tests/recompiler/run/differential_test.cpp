// Every guest/tests fixture program (and the translator's own compiled
// workout) run twice through the runtime, once with its translated game
// module active and once with none (the interpreter runs everything): both
// must end with the same registers, load-timing state, RAM and cycle
// counter. A run ends where the program stores its done mark; the store is
// caught in the bus slot and nothing after it runs, so both runs stop at
// the same instruction.
//
// Where the translated-code contract differs from the interpreter on
// purpose, the fixture's expected difference is checked instead: signed
// overflow traps in translated code, translated game code checks no
// alignment (the interpreter raises address errors), BREAK halts both, and
// a strict translation refuses a word the console cannot run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/boot/bare_run.h"
#include "machine/machine.h"
#include "core/abi/bios_loop.h"
#include "core/bus/code_validity.h"
#include "core/boot/exe_image.h"
#include "core/cpu/interp.h"
#include "core/cpu/interp_handoff.h"
#include "core/dispatch/dispatch.h"
#include "core/time/idle_skip.h"
#include "core/bus/memory.h"
#include "gpu/commands/gpu.h"
#include "tests/recompiler/run/fixture_registry.h"
#include "tests/recompiler/run/game_switch.h"
#include "tests/support/test_paths.h"
#include "tools/recompiler/recomp_main.h"

namespace {

constexpr u32 STOP = 0x80001234;          // the return address nothing reaches
constexpr u32 DONE_MARK = 0xD0D0D0D0;     // guest/tests/fixture.h
constexpr u32 RESULTS_PAGE = 0x0018;      // results from 0x80180000 on

struct Snapshot {
    bool done = false;
    u32 gpr[32] = {};
    u32 hi = 0, lo = 0, sr = 0, cause = 0, epc = 0;
    u8 timing[40] = {};   // countdowns, the three index bytes, load latency
    u64 cycles = 0;
    std::vector<u8> ram, vram;
    u64 translated_calls = 0;
};

// Run state that a longjmp must not lose: plain statics.
std::jmp_buf s_done;
Snapshot* s_snap = nullptr;
CpuContext* s_ctx = nullptr;

void capture(Snapshot& s, const CpuContext& ctx) {
    std::memcpy(s.gpr, ctx.gpr, sizeof s.gpr);
    s.hi = ctx.hi;
    s.lo = ctx.lo;
    s.sr = ctx.cop0[COP0_STATUS];
    s.cause = ctx.cop0[COP0_CAUSE];
    s.epc = ctx.cop0[COP0_EPC];
    std::memcpy(s.timing, ctx.countdown, sizeof s.timing);
    s.cycles = clock_now();
    s.ram.assign(ram, ram + 0x200000);
    const u8* vram = (const u8*)gpu_get_vram();
    s.vram.assign(vram, vram + 1024 * 512 * 2);
    s.translated_calls = game_switch_dispatches();
}

// The bus slot of stores: the done mark ends the run before it lands.
void watch_write32(u32 address, u32 value) {
    if (value == DONE_MARK && ((address & 0x1FFFFFFFu) >> 16) == RESULTS_PAGE) {
        s_snap->done = true;
        capture(*s_snap, *s_ctx);
        std::longjmp(s_done, 1);
    }
    mem_write32(address, value);
}

ExeImage load_exe(const TranslatedFixture& fx) {
    std::string error;
    ExeImage exe = exe_load_file(fx.exe_path, &error);
    EXPECT_TRUE(exe.valid) << fx.exe_path << ": " << error;
    return exe;
}

u32 header_word(const ExeImage& exe, u32 off) { return exe_header_word(exe.header, off); }

// The first instruction word matching (word & mask) == want, by address.
u32 find_word(const ExeImage& exe, u32 mask, u32 want) {
    for (size_t i = 0; i + 4 <= exe.payload.size(); i += 4) {
        u32 w;
        std::memcpy(&w, exe.payload.data() + i, 4);
        if ((w & mask) == want) return header_word(exe, EXE_OFF_LOAD_ADDRESS) + (u32)i;
    }
    return 0;
}

Snapshot run(const TranslatedFixture& fx, bool translated) {
    static CpuContext ctx;
    static Snapshot snap;
    snap = Snapshot{};
    static const std::string dir = test_temp_dir("recomp_diff");   // crash reports land here
    if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir " << dir;
    const ExeImage exe = load_exe(fx);
    std::string error;
    bare_machine_reset(&ctx, nullptr);
    EXPECT_TRUE(exe_copy_into_ram(exe, &error)) << error;
    exe_set_start_registers(&ctx, exe);
    // Unlike a bare run, RAM code may run translated: the text is the
    // executable the module was translated from.
    const u32 phys = header_word(exe, EXE_OFF_LOAD_ADDRESS) & 0x1FFFFFFFu;
    mem_set_exe_image(phys, ram + phys, (u32)exe.payload.size());
    mem_set_overlay_region_floor(mem_get_ram_size());
    game_switch_set(translated ? fx.tables : nullptr);
    ctx.write32 = watch_write32;
    s_ctx = &ctx;
    s_snap = &snap;
    if (setjmp(s_done) == 0) {
        bare_run(&ctx, BareRunLimits{});
        capture(snap, ctx);   // the program stopped before its done mark
    }
    // The jump left the host frames behind; their counts go with them.
    translated_depth = 0;
    bios_dispatch_depth = 0;
    mixed_call_depth = 0;
    cpu_clear_interp_load_delay();
    game_switch_set(nullptr);
    return snap;
}

const char* const k_reg_names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                     "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                     "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

void expect_same(const char* name, const Snapshot& t, const Snapshot& i) {
    ASSERT_TRUE(i.done) << name << ": the interpreted run did not reach its done mark";
    ASSERT_TRUE(t.done) << name << ": the translated run did not reach its done mark";
    EXPECT_GT(t.translated_calls, 0u) << name << ": nothing ran translated";
    EXPECT_EQ(i.translated_calls, 0u) << name;
    for (int r = 1; r < 32; ++r)
        EXPECT_EQ(t.gpr[r], i.gpr[r]) << name << ": register " << k_reg_names[r] << " translated vs interpreted";
    EXPECT_EQ(t.hi, i.hi) << name;
    EXPECT_EQ(t.lo, i.lo) << name;
    EXPECT_EQ(t.sr, i.sr) << name;
    EXPECT_EQ(t.cause, i.cause) << name;
    EXPECT_EQ(t.epc, i.epc) << name;
    for (size_t k = 0; k < sizeof t.timing; ++k)
        EXPECT_EQ(t.timing[k], i.timing[k]) << name << ": load-timing byte " << 592 + k;
    EXPECT_EQ(t.cycles, i.cycles) << name << ": cycle counter";
    size_t differing = 0, first = 0;
    for (size_t a = 0; a < t.ram.size(); ++a)
        if (t.ram[a] != i.ram[a] && differing++ == 0) first = a;
    EXPECT_EQ(differing, 0u) << name << ": RAM bytes differ, the first at 0x" << std::hex << (0x80000000u + first);
    EXPECT_TRUE(t.vram == i.vram) << name << ": VRAM differs";
}

// What a fixture shows when its two runs cannot agree by design.
enum class Expect { Same, TranslatedOverflowTrap, TranslatedNoAddressErrors, BothBreak, TranslatorRefuses, BothRecursionHalt };

Expect expectation(const std::string& name) {
    if (name == "arith") return Expect::TranslatedOverflowTrap;       // add/addi/sub overflow on purpose
    if (name == "exceptions") return Expect::TranslatedNoAddressErrors;
    if (name == "halt_break") return Expect::BothBreak;
    if (name == "refused") return Expect::TranslatorRefuses;           // a COP1 word
    if (name == "recurse_forever") return Expect::BothRecursionHalt;   // calls that never return
    return Expect::Same;
}

class Differential : public ::testing::TestWithParam<unsigned> {};

TEST_P(Differential, TranslatedAndInterpretedRunsAgree) {
    const TranslatedFixture& fx = k_translated_fixtures[GetParam()];
    const ExeImage exe = load_exe(fx);
    switch (expectation(fx.name)) {
    case Expect::Same: {
        const Snapshot interpreted = run(fx, false);
        const Snapshot translated = run(fx, true);
        expect_same(fx.name, translated, interpreted);
        break;
    }
    case Expect::TranslatedOverflowTrap: {
        const Snapshot interpreted = run(fx, false);
        EXPECT_TRUE(interpreted.done) << "the interpreter wraps without a trap";
        const u32 add = find_word(exe, 0xFC0007FF, 0x20);   // the first ADD
        ASSERT_NE(add, 0u);
        EXPECT_EXIT(run(fx, true), ::testing::ExitedWithCode(1), fmt::format("OVERFLOW @ PC=0x{:08X}", add));
        break;
    }
    case Expect::TranslatedNoAddressErrors: {
        const Snapshot interpreted = run(fx, false);
        EXPECT_TRUE(interpreted.done) << "the interpreter's handler resumes after each address error";
        // Translated game code checks no alignment: the misaligned load runs
        // on at once, so the first result is the mark stored after it
        // instead of the handler's record.
        const Snapshot translated = run(fx, true);
        EXPECT_TRUE(translated.done);
        u32 first_t, first_i;
        std::memcpy(&first_t, &translated.ram[0x180000], 4);
        std::memcpy(&first_i, &interpreted.ram[0x180000], 4);
        EXPECT_EQ(first_t, 0x600Du);
        EXPECT_NE(first_i, 0x600Du);
        break;
    }
    case Expect::BothBreak: {
        const u32 brk = find_word(exe, 0xFC00003F, 0x0D);
        ASSERT_NE(brk, 0u);
        u32 word;
        std::memcpy(&word, exe.payload.data() + (brk - header_word(exe, EXE_OFF_LOAD_ADDRESS)), 4);
        const std::string message = fmt::format("BREAK @ PC=0x{:08X}, code=0x{:05X}", brk, (word >> 6) & 0xFFFFF);
        EXPECT_EXIT(run(fx, false), ::testing::ExitedWithCode(1), message);
        EXPECT_EXIT(run(fx, true), ::testing::ExitedWithCode(1), message);
        break;
    }
    case Expect::BothRecursionHalt: {
        EXPECT_EXIT(run(fx, false), ::testing::ExitedWithCode(1), "dispatch recursion guard tripped");
        EXPECT_EXIT(run(fx, true), ::testing::ExitedWithCode(1), "dispatch recursion guard tripped");
        break;
    }
    case Expect::TranslatorRefuses: {
        const u32 bad = find_word(exe, 0xFFFFFFFF, 0x44000000);
        ASSERT_NE(bad, 0u);
        const std::string out = test_temp_dir("recomp_refused");
        std::vector<std::string> args = {"corvane-game", fx.exe_path, "--out-dir", out};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        testing::internal::CaptureStderr();
        const int status = recomp::recomp_main((int)argv.size(), argv.data(), recomp::ModuleKind::Game);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1);
        EXPECT_NE(err.find(fmt::format("undecodable word 0x44000000 (opcode the console's CPU lacks) at 0x{:08X}", bad)),
                  std::string::npos)
            << err;
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Differential, ::testing::Range(0u, k_translated_fixture_count),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return std::string(k_translated_fixtures[info.param].name);
                         });

const TranslatedFixture* fixture_named(const char* name) {
    for (unsigned i = 0; i < k_translated_fixture_count; ++i)
        if (std::strcmp(k_translated_fixtures[i].name, name) == 0) return &k_translated_fixtures[i];
    return nullptr;
}

struct SkipRun {
    Snapshot snap;
    u64 skips = 0, interpreted = 0;
};

SkipRun run_with_idle_skip(const TranslatedFixture& fx, bool translated, bool skip) {
    clock_set_idle_skip(skip);
    SkipRun r;
    const u64 skips = clock_idle_skip_stats().skips, interpreted = cpu_dispatch_instruction_count();
    r.snap = run(fx, translated);
    r.skips = clock_idle_skip_stats().skips - skips;
    r.interpreted = cpu_dispatch_instruction_count() - interpreted;
    clock_set_idle_skip(false);
    return r;
}

void expect_same_end(const char* what, const Snapshot& on, const Snapshot& off) {
    ASSERT_TRUE(on.done && off.done) << what;
    for (int r = 1; r < 32; ++r) EXPECT_EQ(on.gpr[r], off.gpr[r]) << what << ": register " << k_reg_names[r];
    EXPECT_EQ(on.cycles, off.cycles) << what << ": cycle counter at the done mark";
    EXPECT_TRUE(on.ram == off.ram) << what << ": RAM";
}

// The idle skip on the VBlank-wait fixtures, translated and interpreted,
// each run ended at its done mark: a wait on a flag the VBlank handler
// raises is cut short (whole loop periods up to the interrupt, the
// countdown register adjusted) and the program ends in the same state on
// the same cycle; waits that store, read I/O or count up are never cut.
TEST(IdleSkipFixtures, WaitsAreCutShortLoopsWithSideEffectsNever) {
    const TranslatedFixture* wait = fixture_named("vblank_wait");
    const TranslatedFixture* busy = fixture_named("vblank_busy");
    ASSERT_TRUE(wait && busy);
    for (const bool translated : {false, true}) {
        const char* mode = translated ? "translated" : "interpreted";
        const SkipRun off = run_with_idle_skip(*wait, translated, false);
        const SkipRun on = run_with_idle_skip(*wait, translated, true);
        expect_same_end(mode, on.snap, off.snap);
        EXPECT_EQ(off.skips, 0u) << mode;
        EXPECT_GE(on.skips, 8u) << mode << ": about one skip a frame";
        if (!translated)
            EXPECT_LT(on.interpreted * 20, off.interpreted) << on.interpreted << " instructions with the skip, "
                                                            << off.interpreted << " without";

        const SkipRun busy_off = run_with_idle_skip(*busy, translated, false);
        const SkipRun busy_on = run_with_idle_skip(*busy, translated, true);
        expect_same_end(mode, busy_on.snap, busy_off.snap);
        EXPECT_EQ(busy_on.skips, 0u) << mode;
        EXPECT_EQ(busy_on.interpreted, busy_off.interpreted) << mode;
    }
}

}  // namespace
