// Native-module mode: small regions translated into a module's C, built
// with gcc and with tcc, loaded with dlopen and run against a recording
// service table and a context whose bus callbacks reach a small RAM. Each
// row is one instruction class or one shape of code; the function runs
// from the row's entry (or resumes at a PC) and must end with the row's
// registers, next PC, memory and service calls.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/abi/native_abi.h"
#include "tests/recompiler/mips_asm.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"
#include "tools/recompiler/emit.h"

using namespace recomp;
using namespace asm_mips;

namespace {

// Runs translated guest snippets as real shared libraries and compares the end state with a table.
// rows() supplies the programs, build() takes one through discover, emit_native_module and a host
// compiler, and the parameterized test binds the library to the table from make_services before
// calling the row's function. Services and bus callbacks carry no state of their own: they record
// into the one global g, which is cleared before each call, so rows must run one at a time. The
// last test compiles nothing and looks only at the emitter's text, ranges and error.
constexpr u32 BASE = 0x80100000;
constexpr u32 RAM_WORDS = 256;   // 1 KiB of guest RAM, mirrored: the row's code at 0, data at 0x200
// DATA & 0x3FF is 0x200, so data starts at g.ram[128]; a row of more than 128 words would overlap
// it.
constexpr u32 DATA = 0x80000200;

// What the services saw.
struct Seen {
    u32 ram[RAM_WORDS];
    // gte_commands and load_dest keep the last value passed, while safe_points, fallbacks,
    // syscalls and gte_reads count calls.
    u32 cycles, safe_points, last_safe_point, fallbacks, syscalls, gte_commands, gte_reads, load_dest;
    u32 cycles_at_access;   // the cycles added when the last word load or store reached the runtime
    u32 gte_written[2];   // register, value
    u32 last_store;
    i32 bail;
};
// bail_flag and last_store_pc point into this object, so it is reset by assignment in place and
// its address must not change.
Seen g;

// Only the low ten address bits count, so device ports land in the array too. DATA + 8 gives 0x208
// >> 2 = 130, the index the store row checks.
u32* word(u32 address) { return &g.ram[(address & 0x3FF) >> 2]; }
u32 read32(u32 a) { return *word(a); }
void write32(u32 a, u32 v) {
    // Noted before the store lands; only the word paths do this, as the cycle rows use just lw and
    // sw.
    g.cycles_at_access = g.cycles;
    *word(a) = v;
}
u32 read16(u32 a) { return (*word(a) >> (8 * (a & 2))) & 0xFFFF; }
// Bit 1 of the address picks the half, little-endian: shift 0 or 16. Bit 0 is ignored.
void write16(u32 a, u32 v) {
    const u32 s = 8 * (a & 2);
    *word(a) = (*word(a) & ~(0xFFFFu << s)) | (v & 0xFFFF) << s;
}
u32 read8(u32 a) { return (*word(a) >> (8 * (a & 3))) & 0xFF; }
void write8(u32 a, u32 v) {
    // The low two address bits pick the byte, and the other three keep their value: 0xAABBCCDD
    // stored at DATA + 0x10 changes only the lowest byte, to 0xDD.
    const u32 s = 8 * (a & 3);
    *word(a) = (*word(a) & ~(0xFFu << s)) | (v & 0xFF) << s;
}

NativeServiceTable make_services() {
    // Value-initialised, so a service not assigned below is null rather than garbage.
    NativeServiceTable t{};
    t.safe_point = [](CpuContext*, u32 pc) {
        g.safe_points++;
        g.last_safe_point = pc;
    };
    t.add_cycles = [](u32 n) { g.cycles += n; };
    t.gte_command = [](CpuContext*, u32 command, u32) { g.gte_commands = command; };
    t.syscall = [](CpuContext* ctx, u32) -> i32 {
        g.syscalls++;
        return ctx->gpr[4] == 1;   // a0 = 1: the handler took control away
    };
    t.request_fallback = [](void*, i32, i32) { g.fallbacks++; };
    t.load32_slow = [](CpuContext*, u32 a, u32 dest, u32) {
        g.load_dest = dest;
        g.cycles_at_access = g.cycles;
        return read32(a);
    };
    t.load16_slow = [](CpuContext*, u32 a, u32 dest, u32) {
        g.load_dest = dest;
        return read16(a);
    };
    t.load8 = [](CpuContext*, u32 a, u32 dest, u32) {
        g.load_dest = dest;
        return read8(a);
    };
    // These four stubs record nothing; they only give the module something to call.
    t.ifetch_entry = [](CpuContext*, u32) {};
    t.wait_gte = [](CpuContext*) {};
    t.wait_gte_read = [](CpuContext*, u32) {};
    t.precise_slice_check = [](CpuContext*, u32, u32, i32) -> i32 { return 0; };
    // The value names the register asked for, so a wrong number shows in the result: register 14
    // reads as 0x10E.
    t.gte_read_data = [](CpuContext*, u32 reg) -> u32 {
        g.gte_reads++;
        return 0x100 + reg;
    };
    t.gte_write_data = [](CpuContext*, u32 reg, u32 v) {
        g.gte_written[0] = reg;
        g.gte_written[1] = v;
    };
    t.note_rfe = [] {};
    t.bail_flag = &g.bail;
    t.last_store_pc = &g.last_store;
    return t;
}

// One program with its start and expected end. Registers missing from `in` start at 0, and those
// missing from `out` are not compared.
struct Row {
    const char* name;
    std::vector<u32> words;
    std::vector<u32> entries;
    // Must be one of `entries`, because the test looks the function up by this address in its
    // exported name.
    u32 call;                  // function entry
    u32 resume;                // ctx->pc at the call (0: from the entry)
    std::vector<std::pair<u32, u32>> in;    // register, value
    std::vector<std::pair<u32, u32>> out;   // register, value
    u32 next_pc;
    // May be null; it runs after the common checks.
    std::function<void(const Seen&)> check;
};

// Lies outside every row's code, so jr to it leaves the function and next_pc == RA shows that the
// program ran to its end.
constexpr u32 RA = 0x80001000;
const u32 k_undecodable = 0x44000000;   // a COP1 word: no FPU on the console
constexpr u32 COP2_RTPS = 0x4A180001;
constexpr u32 mtc2(u32 rt, u32 rd) { return 0x12u << 26 | 4u << 21 | rt << 16 | rd << 11; }
constexpr u32 sb(u32 rt, i32 o, u32 rs) { return i_type(0x28, rs, rt, (u32)o); }

// Each name becomes a file name in build(), so a repeated one would overwrite the earlier row's
// module.
std::vector<Row> rows() {
    std::vector<Row> r;
    // The addu right after the load is expected to see the new value, 0x1234 + 0x1234 = 0x2468.
    // The word comes from g.ram[129], which the test fills.
    r.push_back({"load_then_use", {lw(t0, 4, a0), addu(v0, t0, t0), jr(ra), nop()}, {BASE}, BASE, 0,
                 {{a0, DATA}, {ra, RA}}, {{v0, 0x2468}, {t0, 0x1234}}, RA,
                 [](const Seen& s) { EXPECT_EQ(s.load_dest, (u32)t0); }});
    r.push_back({"stores_through_the_context", {sw(a1, 8, a0), sb(a1, 0x10, a0), jr(ra), nop()}, {BASE}, BASE, 0,
                 {{a0, DATA}, {a1, 0xAABBCCDD}, {ra, RA}}, {}, RA, [](const Seen& s) {
                     EXPECT_EQ(s.ram[130], 0xAABBCCDDu);
                     EXPECT_EQ(s.ram[132], 0xDDu);
                     EXPECT_EQ(s.last_store, BASE + 4);
                 }});
    // beq taken over the +10, both delay slots run.
    const std::vector<u32> branch = {beq(a0, zero, 2), addiu(v0, zero, 1), addiu(v0, v0, 10), jr(ra), addiu(v0, v0, 100)};
    // The slot sets v0 to 1, the branch skips the +10 and the slot of jr adds 100, giving 101. Not
    // taken, the next row gets 1 + 10 + 100 = 111.
    r.push_back({"branch_taken_with_delay_slots", branch, {BASE}, BASE, 0, {{a0, 0}, {ra, RA}}, {{v0, 101}}, RA,
                 [](const Seen& s) { EXPECT_GE(s.safe_points, 1u); }});
    r.push_back({"branch_not_taken", branch, {BASE}, BASE, 0, {{a0, 5}, {ra, RA}}, {{v0, 111}}, RA, nullptr});
    r.push_back({"gte_moves_and_command", {mtc2(a0, 0), COP2_RTPS, mfc2(v0, 14), nop(), jr(ra), nop()}, {BASE}, BASE, 0,
                 {{a0, 0x00050006}, {ra, RA}}, {{v0, 0x10E}}, RA, [](const Seen& s) {
                     EXPECT_EQ(s.gte_written[0], 0u);
                     EXPECT_EQ(s.gte_written[1], 0x00050006u);
                     EXPECT_EQ(s.gte_commands, COP2_RTPS & 0x1FFFFFFu);
                 }});
    r.push_back({"syscall_returning", {syscall(), addiu(v0, zero, 9), jr(ra), nop()}, {BASE}, BASE, 0, {{a0, 0}, {ra, RA}},
                 {{v0, 9}}, RA, [](const Seen& s) { EXPECT_EQ(s.syscalls, 1u); }});
    // With a0 = 1 the stub returns nonzero and the addiu must not run. The stub leaves ctx->pc
    // alone, so the BASE expected there has to come from the module.
    r.push_back({"syscall_taking_control", {syscall(), addiu(v0, zero, 9), jr(ra), nop()}, {BASE}, BASE, 0,
                 {{a0, 1}, {v0, 0}, {ra, RA}}, {{v0, 0}}, BASE, nullptr});
    // The PC must name the break itself, and only the addiu before it is charged, hence one cycle.
    r.push_back({"break_left_to_the_interpreter", {addiu(v0, zero, 7), brk(5), jr(ra), nop()}, {BASE}, BASE, 0,
                 {{ra, RA}}, {{v0, 7}}, BASE + 4, [](const Seen& s) { EXPECT_EQ(s.cycles, 1u); }});
    // 0x7FFFFFFF + 1 overflows as signed. v0 keeps its 3 and the PC stays on the add, so the
    // interpreter can execute it from unchanged registers.
    r.push_back({"overflow_left_to_the_interpreter", {add(v0, a0, a1), jr(ra), nop()}, {BASE}, BASE, 0,
                 {{a0, 0x7FFFFFFF}, {a1, 1}, {v0, 3}, {ra, RA}}, {{v0, 3}}, BASE, nullptr});
    r.push_back({"add_without_overflow", {add(v0, a0, a1), jr(ra), nop()}, {BASE}, BASE, 0,
                 {{a0, 2}, {a1, 3}, {ra, RA}}, {{v0, 5}}, RA, nullptr});
    // A guest call leaves the function; its return point resumes inside it.
    const std::vector<u32> call = {jal(BASE + 0x40), addiu(v0, zero, 1), addiu(v0, v0, 2), jr(t9), nop()};
    // The target lies beyond the row's five words, so the function leaves with the PC there, after
    // the slot has set v0. The code returns through t9 because jal overwrites ra.
    r.push_back({"call_into_guest_code", call, {BASE}, BASE, 0, {{t9, RA}}, {{v0, 1}, {ra, BASE + 8}}, BASE + 0x40,
                 nullptr});
    r.push_back({"resume_after_the_call", call, {BASE}, BASE, BASE + 8, {{v0, 40}, {t9, RA}}, {{v0, 42}}, RA, nullptr});
    // BASE + 12 is inside the code but is no return point, so the function asks for a fallback and
    // leaves registers and PC as they were.
    r.push_back({"resume_at_an_unknown_pc", call, {BASE}, BASE, BASE + 12, {{v0, 40}, {t9, RA}}, {{v0, 40}}, BASE + 12,
                 [](const Seen& s) { EXPECT_EQ(s.fallbacks, 1u); }});
    // Two functions, the first running on into the second: it leaves for it.
    r.push_back({"falls_through_into_the_next", {addiu(v0, zero, 1), addiu(v0, v0, 2), jr(ra), nop()},
                 {BASE, BASE + 4}, BASE, 0, {{ra, RA}}, {{v0, 1}}, BASE + 4, nullptr});
    // A loop entered in its middle: the function's first block lies below
    // its entry, and a call starts at the entry (v0: 1, 11, 12, 22, 23).
    r.push_back({"entry_inside_a_loop",
                 {addiu(v0, v0, 10), addiu(v0, v0, 1), sltiu(at, v0, 20), bne(at, zero, -4), nop(), jr(ra), nop()},
                 {BASE + 4}, BASE + 4, 0, {{v0, 0}, {ra, RA}}, {{v0, 23}}, RA, nullptr});
    // switch (a0) over three cases through a table at BASE + 0x40; the
    // default case after it.
    std::vector<u32> sw_words = {sltiu(at, a0, 3), beq(at, zero, 17), sll(t0, a0, 2), lui(t1, 0x8010),
                                 addiu(t1, t1, 0x40), addu(t1, t1, t0), lw(t2, 0, t1), nop(), jr(t2), nop(),
                                 jr(ra), addiu(v0, zero, 10), jr(ra), addiu(v0, zero, 20),
                                 jr(ra), addiu(v0, zero, 30), BASE + 0x28, BASE + 0x30, BASE + 0x38,
                                 jr(ra), addiu(v0, zero, 99)};
    const char* const cases[] = {"jump_table_case_0", "jump_table_case_1", "jump_table_case_2", "jump_table_default"};
    // a0 = 1 loads table word 17, BASE + 0x30, where v0 becomes 20. a0 = 3 fails the sltiu, and
    // the beq at word 1 goes 17 words past its slot to word 19, for 99.
    for (u32 i = 0; i < 4; ++i)
        r.push_back({cases[i], sw_words, {BASE}, BASE, 0, {{a0, i}, {ra, RA}}, {{v0, i < 3 ? 10 * (i + 1) : 99}}, RA,
                     nullptr});
    // A device port must see every cycle before the access (the load's own
    // issue step is the service's); a RAM access may leave the count to the
    // block end. The totals are the same.
    constexpr u32 IO_PORT = 0x1F801070;
    struct Access {
        const char* name;
        u32 address, access_insn, at_access, total;
    };
    // The access is the third instruction of five. A port store expects 3, both addiu and itself;
    // a port load expects 2, and 4 in total, because the stub adds no cycle for the load's own
    // step.
    const Access accesses[] = {
        {"io_store_sees_the_cycles_before_it", IO_PORT, sw(v0, 0, a0), 3, 5},
        {"ram_store_leaves_the_cycles_to_the_block_end", DATA, sw(v0, 0, a0), 0, 5},
        {"kseg2_store_sees_the_cycles_before_it", 0xFFFE0130u, sw(v0, 0, a0), 3, 5},
        {"io_load_sees_the_cycles_before_it", IO_PORT + 4, lw(t0, 0, a0), 2, 4},
        {"ram_load_leaves_the_cycles_to_the_block_end", DATA, lw(t0, 0, a0), 0, 4},
    };
    // The check captures `a` by value, since it runs after rows() has returned and this array is
    // gone.
    for (const Access& a : accesses)
        r.push_back({a.name, {addiu(v0, zero, 1), addiu(v0, v0, 1), a.access_insn, jr(ra), nop()}, {BASE}, BASE, 0,
                     {{a0, a.address}, {ra, RA}}, {{v0, 2}}, RA, [a](const Seen& s) {
                         EXPECT_EQ(s.cycles_at_access, a.at_access);
                         EXPECT_EQ(s.cycles, a.total);
                     }});
    r.push_back({"undecodable_word_left_to_the_runtime", {addiu(v0, zero, 3), k_undecodable, jr(ra), nop()}, {BASE},
                 BASE, 0, {{ra, RA}}, {{v0, 3}}, BASE + 4, nullptr});
    return r;
}

// Builds one row's module with `compiler`; the loaded library or null.
void* build(const Row& row, const std::string& compiler, const std::string& dir) {
    const CodeImage image = image_from_words(ModuleKind::Game, BASE, row.words);
    Program program;
    std::string error, text;
    DiscoverOptions options;
    // Lets discovery accept the undecodable word of the last row.
    options.strict = false;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(discover(image, row.entries, options, &program, &error)) << error;
    std::vector<NativeFunctionRanges> functions;
    EXPECT_TRUE(emit_native_module(image, program, NativeModuleOptions{}, &text, &functions, &error)) << error;
    const std::string c = dir + "/" + row.name + ".c", so = dir + "/" + row.name + "_" + compiler + ".so";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // compiler reads it.
    std::ofstream(c) << text;
    // With hidden visibility, dlsym finds only the functions the generated C marks for export.
    std::vector<std::string> args = compiler == "gcc"
                                        ? std::vector<std::string>{"-O2", "-shared", "-fPIC", "-fvisibility=hidden"}
                                        : std::vector<std::string>{"-shared"};
    args.insert(args.end(), {"-I", std::string(CORVANE_SOURCE_DIR) + "/core/abi", "-o", so, c});
    const ProgramRun r = run_program("/usr/bin/" + compiler, args, {"PATH=/usr/bin:/bin"}, dir);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // RTLD_NOW reports an unresolved symbol here instead of in the middle of a run; RTLD_LOCAL
    // keeps the names that every module exports out of the global scope.
    void* lib = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(lib, nullptr) << dlerror();
    return lib;
}

class NativeModule : public ::testing::TestWithParam<std::string> {};

TEST_P(NativeModule, EachClassOfCodeRunsAsTheGuestWould) {
    const std::string compiler = GetParam();
    if (!std::filesystem::exists("/usr/bin/" + compiler)) GTEST_SKIP() << compiler << " is not installed";
    const std::string dir = test_temp_dir("native-module-" + compiler);
    // Outlives every library in the loop, as each init is given its address.
    NativeServiceTable services = make_services();
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        void* lib = build(row, compiler, dir);
        // build() has already reported the failure; the remaining rows still run.
        if (!lib) continue;
        auto init = (NativeOverlayInitFn)dlsym(lib, "overlay_init");
        auto abi = (NativeOverlayAbiFn)dlsym(lib, "overlay_abi");
        auto fn = (NativeFunctionFn)dlsym(lib, fmt::format("func_{:08X}", row.call).c_str());
        ASSERT_TRUE(init && abi && fn && dlsym(lib, "overlay_flush_cycles"));
        EXPECT_EQ(abi(), NATIVE_OVERLAY_ABI_TAG);
        EXPECT_EQ(dlsym(lib, "overlay_pair_id"), nullptr);
        init(&services);
        // Comes after init and before the RAM is filled, so nothing from loading or from the
        // previous row is counted.
        g = Seen{};
        // The code is needed in RAM as data too: the jump-table rows load their targets from it.
        std::memcpy(g.ram, row.words.data(), row.words.size() * 4);
        g.ram[129] = 0x1234;
        CpuContext ctx{};
        ctx.read32 = read32;
        ctx.write32 = write32;
        ctx.read16 = read16;
        ctx.write16 = write16;
        ctx.read8 = read8;
        ctx.write8 = write8;
        ctx.consume_index = 0;
        // 32 is no register number, so the run starts with no load pending.
        ctx.last_load_reg = ctx.pending_load_reg = 32;
        for (auto [reg, value] : row.in) ctx.gpr[reg] = value;
        ctx.pc = row.resume;
        fn(&ctx);
        for (auto [reg, value] : row.out) EXPECT_EQ(ctx.gpr[reg], value) << "r" << reg;
        EXPECT_EQ(ctx.pc, row.next_pc);
        EXPECT_EQ(ctx.gpr[0], 0u);
        if (row.check) row.check(g);
        dlclose(lib);
    }
}

INSTANTIATE_TEST_SUITE_P(Compilers, NativeModule, ::testing::Values("gcc", "tcc"));

// Emits two programs that differ only in the slot of jr: a break there must be refused with an
// error naming the delay slot, while a nop translates.
TEST(NativeModuleText, APairIdIsExportedWhenGivenAndTrapsInDelaySlotsAreRefused) {
    const CodeImage image = image_from_words(ModuleKind::Game, BASE, {jr(ra), brk(1)});
    Program program;
    std::string error, text;
    ASSERT_TRUE(discover(image, {BASE}, DiscoverOptions{}, &program, &error)) << error;
    std::vector<NativeFunctionRanges> functions;
    EXPECT_FALSE(emit_native_module(image, program, NativeModuleOptions{}, &text, &functions, &error));
    EXPECT_NE(error.find("delay slot"), std::string::npos) << error;

    const CodeImage ok = image_from_words(ModuleKind::Game, BASE, {jr(ra), nop()});
    Program p2;
    ASSERT_TRUE(discover(ok, {BASE}, DiscoverOptions{}, &p2, &error)) << error;
    NativeModuleOptions o;
    o.has_pair_id = true;
    o.pair_id = 0x1122334455667788ull;
    ASSERT_TRUE(emit_native_module(ok, p2, o, &text, &functions, &error)) << error;
    EXPECT_NE(text.find("overlay_pair_id(void) { return 0x1122334455667788ull; }"), std::string::npos);
    ASSERT_EQ(functions.size(), 1u);
    // A range is a start address and a length in bytes: two instructions make 8.
    EXPECT_EQ(functions[0].ranges, (std::vector<std::pair<u32, u32>>{{BASE, 8}}));
}

}  // namespace
