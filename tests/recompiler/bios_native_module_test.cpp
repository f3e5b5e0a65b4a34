// BIOS-module mode: a small ROM translated into one C file, built with gcc
// and with tcc, loaded with dlopen and run through its own descriptor
// against a recording service table and callbacks table: its exports, the
// initialisation's refusals, its dispatch loop (table hit, general
// dispatch, stop), and the traps it raises through the callbacks.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/abi/native_abi.h"
#include "tests/recompiler/mips_asm.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"
#include "tools/recompiler/emit.h"

using namespace recomp;
using namespace asm_mips;

namespace {

// Four tiny ROM functions are translated to C, compiled into a shared object, loaded, and run
// through the module's own entry_until. The module reaches its host through two tables filled
// here, and their callbacks and pointers record into the global g. SetUp builds and loads the
// module, the test calls init before it runs any code, and TearDown unloads it. Each table case
// starts from a cleared g, while the trap runs at the end share one, because each trap writes
// fields of its own.
constexpr u32 ROM = 0xBFC00000, RA = 0x80001000, ELSEWHERE = 0x80001234;

// Some fields are written by the callbacks below, others by the module itself through pointers in
// the tables, such as depth, static_hits and current.
struct Seen {
    i32 depth;
    u64 static_hits, flattened;
    u32 current, ram_mask = 0x1FFFFF, frames, hook_count;
    u32 overflow_pc, break_code, break_pc, error_address, error_pc, dispatched, entry_hooks, safe_points, last_safe;
    i32 bail;
    u64 raised, resolved;
    u32 cycles;
};
// The tables hold addresses of its fields, so it must stay one object. Assigning Seen{} clears the
// values in place and restores ram_mask, and the loaded module's pointers remain valid.
Seen g;

NativeServiceTable services() {
    NativeServiceTable t{};
    t.safe_point = [](CpuContext*, u32 pc) {
        g.safe_points++;
        g.last_safe = pc;
    };
    t.add_cycles = [](u32 n) { g.cycles += n; };
    t.ifetch_entry = [](CpuContext*, u32) {};
    t.irq_check = [](CpuContext*) {};
    // The test's trap callbacks return (the host's do not): the load runs on.
    t.load32_slow = [](CpuContext*, u32, u32, u32) { return 0u; };
    // The one address outside the module is taken by the dispatch callback, so reaching this
    // function is a test failure.
    t.dispatch_miss = [](CpuContext*, u32, u32) { ADD_FAILURE() << "no miss expected"; };
    t.bail_flag = &g.bail;
    t.bails_raised = &g.raised;
    t.bails_resolved = &g.resolved;
    // The module keeps this address after services() has returned, so the variable cannot be an
    // ordinary local.
    static u32 last_store;
    t.last_store_pc = &last_store;
    return t;
}

// The callbacks table holds the address of this variable, not its value. That gives the module a
// valid pointer to read while the hook itself stays null.
BiosCallHookFn s_no_hook = nullptr;

BiosModuleCallbacks callbacks() {
    BiosModuleCallbacks c{};
    // The module's init checks this size and refuses a table that differs, as the wrong_size case
    // shows.
    c.struct_size = sizeof c;
    c.on_overflow = [](CpuContext* ctx) { g.overflow_pc = ctx->pc; };
    c.on_break = [](CpuContext*, u32 code, u32 pc) {
        g.break_code = code;
        g.break_pc = pc;
    };
    c.on_address_error = [](CpuContext*, u32 address, u32 pc) {
        g.error_address = address;
        g.error_pc = pc;
    };
    c.after_dispatch = [](CpuContext*) {};
    // Stands for code outside the module. It answers for ELSEWHERE alone, leaves 77 in v0
    // (register 2), and moves pc to the stop address so that the module's loop can end.
    c.dispatch = [](CpuContext* ctx, u32 pc, u32 stop) -> bool {
        if (pc != ELSEWHERE) return false;
        g.dispatched++;
        ctx->gpr[2] = 77;
        ctx->pc = stop;
        return true;
    };
    c.must_interpret = [](u32) { return false; };
    c.shell_code_pristine = [](u32) { return false; };
    c.kernel_bless_check = [](u32) { return true; };
    c.game_code_in_range = [](u32) { return false; };
    c.boot_point_reached = []() { return false; };
    c.function_entry_hook = [](CpuContext*, u32) { g.entry_hooks++; };
    c.trace_dispatch_step = [](u32) {};
    c.trace_hook = []() {};
    c.segment_event = [](u32, u32, u32, u32, u32, i32) {};
    c.bios_call_hook = &s_no_hook;
    c.dispatch_depth = &g.depth;
    c.static_hits = &g.static_hits;
    c.current_function = &g.current;
    c.bail_flattened = &g.flattened;
    c.ram_mask = &g.ram_mask;
    c.frame_counter = &g.frames;
    c.bios_hook_count = &g.hook_count;
    c.bios_exec_hooks = [](CpuContext*, u32) { return false; };
    return c;
}

// The ROM's functions: +1, a trapping add, a misaligned load, a break.
const std::vector<u32> k_words = {
    addiu(v0, a0, 1), jr(ra), nop(), nop(),   // 0xBFC00000
    add(v0, a0, a1),  jr(ra), nop(), nop(),   // 0xBFC00010
    lw(v0, 1, a0),    jr(ra), nop(), nop(),   // 0xBFC00020
    brk(5),           jr(ra), nop(), nop(),   // 0xBFC00030
};

// The parameter is the compiler's name. It picks the program under /usr/bin, the flags, and a
// separate work folder for each compiler.
class BiosNativeModule : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // The skip returns before dir_ and lib_ are set, yet TearDown still runs, which is why it
        // tests both.
        if (GetParam() == "tcc" && !std::ifstream("/usr/bin/tcc")) GTEST_SKIP() << "no tcc";
        dir_ = test_temp_dir("bios-native-module-" + GetParam());
        const CodeImage image = image_from_words(ModuleKind::Bios, ROM, k_words);
        Program program;
        std::string error, text;
        DiscoverOptions options;
        options.strict = false;
        // Each function in k_words takes four words, padding included, so the entries lie 0x10
        // bytes apart. Changing the length of one moves the seeds after it.
        ASSERT_TRUE(discover(image, {ROM, ROM + 0x10, ROM + 0x20, ROM + 0x30}, options, &program, &error)) << error;
        EmitOptions emit;
        emit.bios_name = "TESTROM";
        emit.builtin = 0;
        ASSERT_TRUE(emit_bios_native_module(image, program, emit, &text, &error)) << error;
        const std::string c = dir_ + "/bios.c", so = dir_ + "/bios.so";
        // The temporary stream is closed at the end of this statement, so the whole source is on
        // disk before the compiler reads it.
        std::ofstream(c) << text;
        // In C11 mode gcc may merely warn about a call to an undeclared function; the -Werror flag
        // makes that fail the build. Hidden visibility keeps the module's symbols private unless
        // they are marked for export.
        std::vector<std::string> args = GetParam() == "gcc"
                                            ? std::vector<std::string>{"-std=c11", "-Werror=implicit-function-declaration",
                                                                       "-O1", "-shared", "-fPIC", "-fvisibility=hidden"}
                                            : std::vector<std::string>{"-shared"};
        args.insert(args.end(), {"-I", std::string(CORVANE_SOURCE_DIR) + "/core/abi", "-o", so, c});
        const ProgramRun r = run_program("/usr/bin/" + GetParam(), args, {"PATH=/usr/bin:/bin"}, dir_);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // RTLD_NOW resolves every symbol at load, so an undefined one fails here and not in the
        // middle of a run. RTLD_LOCAL keeps the module's names out of later symbol lookups.
        lib_ = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
    }
    void TearDown() override {
        // The library is unloaded before its file is removed.
        if (lib_) dlclose(lib_);
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    template <typename Fn>
    Fn sym(const char* name) {
        // A missing export gives a null pointer, so callers must check the result before they call
        // it.
        return reinterpret_cast<Fn>(dlsym(lib_, name));
    }
    std::string dir_;
    void* lib_ = nullptr;
};

TEST_P(BiosNativeModule, ExportsRefusalsLoopAndTraps) {
    auto abi = sym<NativeBiosAbiFn>(NATIVE_EXPORT_BIOS_ABI);
    auto hash = sym<NativeBiosCodegenHashFn>(NATIVE_EXPORT_BIOS_CODEGEN_HASH);
    auto init = sym<NativeBiosInitFn>(NATIVE_EXPORT_BIOS_INIT);
    auto backend = sym<NativeBiosBackendFn>(NATIVE_EXPORT_BIOS_BACKEND);
    ASSERT_TRUE(abi && hash && init && backend);
    EXPECT_EQ(dlsym(lib_, "f_BFC00000"), nullptr) << "functions stay file-local";
    EXPECT_EQ(abi(), NATIVE_BIOS_MODULE_ABI_TAG);
    EXPECT_EQ(hash(), NATIVE_TRANSLATOR_HASH);

    NativeServiceTable svc = services();
    BiosModuleCallbacks cb = callbacks();
    BiosModuleCallbacks wrong_size = cb, missing = cb;
    wrong_size.struct_size = 184;
    missing.dispatch = nullptr;
    // Each refusal changes one thing: the size, a required callback, or the service table. The
    // good call comes after them, so it also shows that a refused init does not block a later one.
    EXPECT_EQ(init(&svc, &wrong_size), 0);
    EXPECT_EQ(init(&svc, &missing), 0);
    EXPECT_EQ(init(nullptr, &cb), 0);
    ASSERT_NE(init(&svc, &cb), 0);
    std::memset(&cb, 0, sizeof cb);   // the module keeps its own copy

    const BiosBackend* b = backend();
    ASSERT_TRUE(b && b->info && b->entry && b->entry_until);
    EXPECT_STREQ(b->info->name, "TESTROM");
    EXPECT_EQ(b->info->rom_size, 0x80000u);
    EXPECT_EQ(b->info->builtin, 0u);

    struct Case {
        u32 pc, a0, a1;
        u32 v0;   // after the run
        u64 static_hits;
        u32 dispatched;
    } const cases[] = {
        {ROM, 41, 0, 42, 1, 0},              // a table function, then the stop
        {ROM + 0x10, 2, 3, 5, 1, 0},         // an add that does not trap
        {ELSEWHERE, 0, 0, 77, 0, 1},         // not the module's: the general dispatch
    };
    for (const Case& c : cases) {
        g = Seen{};
        CpuContext ctx{};
        ctx.gpr[4] = c.a0;
        ctx.gpr[5] = c.a1;
        ctx.gpr[29] = 0x801FFF00;
        // The return address equals the stop address passed to entry_until, so the function's own
        // jr ra brings the loop to its stop.
        ctx.gpr[31] = RA;
        b->entry_until(&ctx, c.pc, RA);
        EXPECT_EQ(ctx.gpr[2], c.v0) << std::hex << c.pc;
        // The stop address is not left in pc: it reads 0 after a finished run, even where the
        // dispatch callback had set it to the stop.
        EXPECT_EQ(ctx.pc, 0u);
        EXPECT_EQ(g.depth, 0);
        EXPECT_EQ(g.static_hits, c.static_hits);
        EXPECT_EQ(g.dispatched, c.dispatched);
        EXPECT_EQ(g.entry_hooks, 1u);
        EXPECT_EQ(g.last_safe, RA) << "the outermost loop polls at its stop";
        if (c.static_hits) {
            // The module records the physical address: 0xBFC00010 becomes 0x1FC00010.
            EXPECT_EQ(g.current, c.pc & 0x1FFFFFFFu);
        }
    }

    // Traps go to the callbacks with the instruction's address.
    g = Seen{};
    CpuContext ctx{};
    // 0x7FFFFFFF + 1 does not fit a signed 32-bit result, so add traps where addiu would wrap.
    ctx.gpr[4] = 0x7FFFFFFF;
    ctx.gpr[5] = 1;
    ctx.gpr[29] = 0x801FFF00;
    ctx.gpr[31] = RA;
    b->entry_until(&ctx, ROM + 0x10, RA);
    EXPECT_EQ(g.overflow_pc, ROM + 0x10);
    // The load adds its offset 1 to this base, giving 0x80000101, which is not a multiple of 4.
    // Register 31 still holds RA from above, so the run can return as before.
    ctx.gpr[4] = 0x80000100;
    b->entry_until(&ctx, ROM + 0x20, RA);
    EXPECT_EQ(g.error_address, 0x80000101u);
    EXPECT_EQ(g.error_pc, ROM + 0x20);
    b->entry_until(&ctx, ROM + 0x30, RA);
    EXPECT_EQ(g.break_code, 5u);
    EXPECT_EQ(g.break_pc, ROM + 0x30);
}

// The whole test runs once for each compiler named here, and each name must also be a program in
// /usr/bin.
INSTANTIATE_TEST_SUITE_P(Compilers, BiosNativeModule, ::testing::Values("gcc", "tcc"));

}  // namespace
