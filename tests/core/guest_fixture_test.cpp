// The guest fixture programs run by exe_runner (bare, through the general
// dispatch and the interpreter): each writes its results from 0x80180000
// on, ended by a marker word, and the RAM dump must hold exactly the values
// the console computes. Also exe_runner's stop reasons, exit codes and
// dumps, and mkexe's header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/boot/exe_image.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

constexpr u32 RESULTS = 0x180000, DONE = 0xD0D0D0D0;

std::string binary(const std::string& rel) { return std::string(CORVANE_BINARY_DIR) + "/" + rel; }
std::string runner() { return binary("tools/exe_runner/exe_runner"); }
std::string fixture(const std::string& name) { return binary("guest/tests/" + name + ".exe"); }

std::vector<u8> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

u32 word_at(const std::vector<u8>& b, size_t off) {
    return (u32)b[off] | ((u32)b[off + 1] << 8) | ((u32)b[off + 2] << 16) | ((u32)b[off + 3] << 24);
}

class GuestFixture : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        if (!fs::exists(fixture("arith")) || !fs::exists(runner())) GTEST_SKIP() << "fixtures not built (no cross compiler)";
        dir = test_temp_dir("guest_fixture");
    }
    ProgramRun run(const std::vector<std::string>& args) { return run_program(runner(), args, {}, dir); }
    // Runs a fixture to its final loop and returns its result words.
    std::vector<u32> results(const std::string& name, const std::vector<std::string>& extra = {},
                             const std::vector<std::string>& env = {}, std::string* out = nullptr) {
        const std::string ram = dir + "/" + name + ".ram";
        std::vector<std::string> args = {"--exe", fixture(name), "--until-loop", "--max-cycles", "2000000", "--dump-ram", ram};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProgramRun r = run_program(runner(), args, env, dir);
        if (out) *out = r.out;
        EXPECT_EQ(r.exit_code, 0) << name << ": " << r.out << r.err;
        EXPECT_EQ(r.out.rfind("stop=loop pc=0x", 0), 0u) << name << ": " << r.out;
        const std::vector<u8> bytes = read_file(ram);
        EXPECT_EQ(bytes.size(), 0x200000u);
        std::vector<u32> words;
        for (size_t off = RESULTS; off + 4 <= bytes.size() && words.size() < 256; off += 4) {
            const u32 w = word_at(bytes, off);
            if (w == DONE) return words;
            words.push_back(w);
        }
        ADD_FAILURE() << name << ": no end marker";
        return words;
    }
    void expect_results(const std::string& name, const std::vector<u32>& want) {
        const std::vector<u32> got = results(name);
        ASSERT_EQ(got.size(), want.size()) << name;
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(got[i], want[i]) << name << " result " << i << std::hex << ": got 0x" << got[i] << ", want 0x" << want[i];
    }
};

TEST_F(GuestFixture, Arithmetic) {
    expect_results("arith", {
        0x80000000, 0x80000000, 0x7FFFFFFF, 0x80000001, 0x80000000,   // add/addu/sub/subu/addi wrap, no trap
        0xFFFFFFFF, 0xFFFF8001,                                       // addiu sign-extends
        0x02045070, 0x1F3FF6F8, 0x1D3BA688, 0xE0C00907,               // and/or/xor/nor
        0x00005678, 0x00008000, 0x1234A987, 0x80010000,               // andi/ori/xori zero-extend, lui
        1, 0, 1, 0, 1, 0,                                             // slt/sltu/slti/slti/sltiu/sltiu
        0, 0,                                                         // r0 stays 0
    });
}

TEST_F(GuestFixture, Shifts) {
    expect_results("shifts", {
        0x80000001, 0x00000002, 0x80000000, 0x40000000, 0x00000001, 0xC0000000, 0xFFFFFFFF,
        0x00000002, 0x40000000, 0xC0000000,    // variable amount 33 acts as 1
        0x00000010, 0x08000000, 0xF8000000,    // amount 0xFFFFFFE4 acts as 4
        0x80000001, 0x00000001, 0xFFFFFFF0,
    });
}

TEST_F(GuestFixture, MultiplyAndDivide) {
    expect_results("muldiv", {
        0xFFFFFFFB, 0x00000001,   // -5 / 0: hi = rs, lo = 1
        0x00000005, 0xFFFFFFFF,   // 5 / 0: lo = -1
        0x00000000, 0x80000000,   // 0x80000000 / -1
        0xFFFFFFFF, 0xFFFFFFFD,   // -7 / 2 truncates
        0x00000001, 0xFFFFFFFD,   // 7 / -2
        0xFFFFFFFF, 0xFFFFFFFF,   // divu by 0
        0x0000000F, 0x0FFFFFFF,
        0x40000000, 0x00000000,   // mult 0x80000000 squared
        0xFFFFFFFF, 0xFFFFFFFF,   // -1 * 1
        0xFFFFFFFE, 0x00000001,   // multu 0xFFFFFFFF squared
        0xF8CC93D6, 0x242D2080,   // signed 0x12345678 * 0x9ABCDEF0
        0x0B00EA4E, 0x242D2080,   // unsigned
        0x0000CAFE, 0x0000BEEF,   // mthi/mtlo
    });
}

TEST_F(GuestFixture, BranchesJumpsAndDelaySlots) {
    expect_results("branches", {
        1, 0x101, 1, 0x101,                  // beq, bne: taken runs only the slot
        1, 1, 0x101, 1, 0x101,               // blez 0/-1/5, bgtz 5/0
        1, 0x101, 1, 0x101, 1,               // bltz, bgez, j
        0, 6,                                // the condition is read before the slot
        0, 0, 0, 0,                          // linking branches: ra = pc + 8, taken or not
        0, 0x10, 0x20, 1, 0,                 // jal (slot sees ra), jalr, jr, jalr into t5
        20, 0, 15,                           // loops
    });
}

TEST_F(GuestFixture, LoadsStoresAndLoadDelays) {
    expect_results("memory", {
        0xFFFFFF82, 0x00000082, 0xFFFF8201, 0x00008403, 0x00000887, 0x08870685, 0xFFFFFF84,
        0x01BBCCDD, 0x8201CCDD, 0x038201DD, 0x84038201,   // lwl at offsets 0..3
        0x84038201, 0xAA840382, 0xAABB8403, 0xAABBCC84,   // lwr
        0x85840382,                                       // unaligned pair
        0x84038201,                                       // no load delay in ordinary RAM
        0x1122D444, 0xC3D40000,                           // sb, sh
        0x112233A1, 0x1122A1B2, 0x11A1B2C3, 0xA1B2C3D4,   // swl
        0xA1B2C3D4, 0xB2C3D444, 0xC3D43344, 0xD4223344,   // swr
        0xB2C3D400, 0x000000A1,                           // unaligned store pair
        0x00001111, 0xCAFEBABE,                           // kernel area: the slot sees the old value
        0x00840382, 0x85840382,                           // ... and the LWR/LWL pair merges in flight
    });
}

TEST_F(GuestFixture, AddressErrorsAndSystemControl) {
    // Per fault: EPC - fault address, Cause, BadVaddr - base, SR in the handler.
    expect_results("exceptions", {
        0, 0x10, 1, 0x28, 0x600D,   // lw: AdEL, then execution resumes after it
        0, 0x10, 3, 0x28,           // lh
        0, 0x14, 2, 0x28,           // sw: AdES
        0, 0x14, 5, 0x28,           // sh
        0x11111111, 0x22222222,     // the faulting stores wrote nothing
        0, 0x10, 2, 0x28, 0x11,     // jr to a misaligned target: its slot is skipped
        0x11222222,                 // lwl/lwr/lbu/sb are never misaligned
        0x2A,                       // SR after RFE
        0x310, 0x10,                // Cause takes only bits 8 and 9
        1, 0, 0x401,                // critical-section system calls
    });
}

// gp comes from the header, the stack from the header or the default.
TEST_F(GuestFixture, StartRegisters) {
    expect_results("start", {0, 0x801FFF00, 0});
    const std::string custom = dir + "/start_stack.exe";
    const ProgramRun made =
        run_program(binary("tools/mkexe/mkexe"), {"--stack", "0x801E0000", binary("guest/tests/start.elf"), custom}, {}, dir);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const std::string ram = dir + "/start_stack.ram";
    const ProgramRun r = run({"--exe", custom, "--until-loop", "--dump-ram", ram});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(word_at(read_file(ram), RESULTS + 4), 0x801E0000u);
}

TEST_F(GuestFixture, StopReasonsAndExitCodes) {
    ProgramRun r = run({"--exe", fixture("arith"), "--max-cycles", "20"});
    EXPECT_EQ(r.exit_code, 0);
    unsigned pc = 0;
    unsigned long long cycles = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "stop=max-cycles pc=0x%X cycles=%llu", &pc, &cycles), 2) << r.out;
    EXPECT_GE(cycles, 20u);
    EXPECT_GE(pc, 0x80100000u);

    r = run({"--exe", fixture("refused")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("stop=refused pc=0x80100010"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("reason=\"primary opcode\" insn=0x44000000"), std::string::npos) << r.out;

    r = run({"--exe", fixture("halt_break"), "--until-loop"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("BREAK @ PC=0x80100010"), std::string::npos) << r.err;

    // Calls that never return stop at the dispatcher's depth limit with its
    // halt and exit code, not with a signal from an overflowed host stack.
    r = run({"--exe", fixture("recurse_forever"), "--max-cycles", "200000000"});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("corvane: fatal: dispatch recursion guard tripped"), std::string::npos) << r.err;

    const std::string not_exe = dir + "/not.exe";
    std::ofstream(not_exe) << std::string(4096, 'x');
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--exe"},
        {"--exe", fixture("arith"), "--max-cycles", "ten"},
        {"--exe", fixture("arith"), "--frobnicate"},
        {"--exe", dir + "/missing.exe"},
        {"--exe", not_exe},
        {"--exe", fixture("arith"), "--bios", not_exe},
        {"--exe", fixture("arith"), "--max-cycles", "100", "--dump-ram", dir + "/no/such/dir/ram.bin"},
    };
    for (const auto& args : bad) {
        r = run(args);
        EXPECT_EQ(r.exit_code, 2) << (args.empty() ? "no arguments" : args.back()) << ": " << r.err;
    }
}

TEST_F(GuestFixture, DumpsHaveTheirSizes) {
    const std::string vram = dir + "/v.bin", ram = dir + "/r.bin";
    const ProgramRun r = run({"--exe", fixture("shifts"), "--until-loop", "--dump-vram", vram, "--dump-ram", ram});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(fs::file_size(vram), 1024u * 512u * 2u);
    EXPECT_EQ(fs::file_size(ram), 0x200000u);
    // The program's own text is in the RAM dump where it was loaded.
    std::string error;
    const ExeImage image = exe_load_file(fixture("shifts"), &error);
    ASSERT_TRUE(image.valid) << error;
    const std::vector<u8> bytes = read_file(ram);
    EXPECT_TRUE(std::equal(image.payload.begin(), image.payload.begin() + 64, bytes.begin() + 0x100000));
}

TEST_F(GuestFixture, MkexeWritesAValidHeader) {
    std::string error;
    const ExeImage image = exe_load_file(fixture("memory"), &error);
    ASSERT_TRUE(image.valid) << error;
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(exe_header_word(image.header, EXE_OFF_LOAD_ADDRESS), 0x80100000u);
    EXPECT_EQ(exe_header_word(image.header, EXE_OFF_ENTRY_PC), 0x80100000u);
    EXPECT_EQ(image.payload.size() % 2048, 0u);
    EXPECT_NE(exe_header_word(image.header, EXE_OFF_GP), 0u) << "gp from _gp";

    const std::string mkexe = binary("tools/mkexe/mkexe");
    const std::string out = dir + "/x.exe";
    ProgramRun r = run_program(mkexe, {fixture("memory"), out}, {}, dir);   // not an ELF
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("not an ELF"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
    r = run_program(mkexe, {binary("guest/tests/memory.elf")}, {}, dir);
    EXPECT_EQ(r.exit_code, 2);
    r = run_program(mkexe, {"--stack", "0x801F0000", binary("guest/tests/memory.elf"), out}, {}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const ExeImage again = exe_load_file(out, &error);
    ASSERT_TRUE(again.valid) << error;
    EXPECT_EQ(exe_header_word(again.header, EXE_OFF_STACK_BASE), 0x801F0000u);
    EXPECT_TRUE(again.payload == image.payload);
}

// A cycle scale of 2 makes the guest CPU twice as fast against device time:
// a loop polling I_STAT spins about twice as often between two VBlanks,
// and the root counter (system clock) sees half the cycles for the same code.
TEST_F(GuestFixture, CycleScaleSpeedsTheCpuNotTheDevices) {
    const std::vector<u32> real = results("cpu_speed", {}, {"PSX_ICACHE=0"});
    const std::vector<u32> fast = results("cpu_speed", {"--cycle-scale", "2"}, {"PSX_ICACHE=0"});
    ASSERT_EQ(real.size(), 3u);
    ASSERT_EQ(fast.size(), 3u);
    EXPECT_GT(fast[0] * 10, real[0] * 19) << real[0] << " spins at 1, " << fast[0] << " at 2";
    EXPECT_LT(fast[0] * 10, real[0] * 21) << real[0] << " spins at 1, " << fast[0] << " at 2";
    EXPECT_NEAR(fast[1] * 2.0, real[1], 4.0) << "the loop's span in root-counter cycles";
}

// With the cache model the loop run through uncached KSEG1 pays 4 cycles
// for each of its 803 instruction fetches; warm in KSEG0 it pays nothing.
// Without the model both spans are the same.
TEST_F(GuestFixture, InstructionCacheChargesUncachedFetches) {
    const std::vector<u32> on = results("cpu_speed");
    const std::vector<u32> off = results("cpu_speed", {}, {"PSX_ICACHE=0"});
    ASSERT_EQ(on.size(), 3u);
    ASSERT_EQ(off.size(), 3u);
    EXPECT_EQ(off[2], off[1]);
    EXPECT_EQ(on[1], off[1]) << "a warm cached loop costs what it costs without the model";
    // The timer loads around the calls overlap their load delay with other
    // instructions in the two runs by a cycle or two differently.
    EXPECT_NEAR((double)(on[2] - on[1]), 803.0 * 4, 3.0);
}

// What a bare run's stop line counts.
struct RunCounts {
    unsigned long long cycles = 0, instructions = 0, idle_skips = 0;
};
RunCounts counts_of(const std::string& out) {
    RunCounts c;
    unsigned pc = 0;
    EXPECT_EQ(std::sscanf(out.c_str(), "stop=loop pc=0x%X cycles=%llu instructions=%llu idle_skips=%llu", &pc, &c.cycles,
                          &c.instructions, &c.idle_skips),
              4)
        << out;
    return c;
}

// A frame loop waiting on a flag its VBlank handler raises, once with a
// wait whose registers never change and once with a countdown: with the
// idle skip (PSX_IDLE_SKIP=1) the run ends with the same results (the
// countdowns left as if every pass had run, the same frame count) having
// run a small part of the guest instructions. (The runs stop at different
// cycles: the program's final self-loop is a wait too. The differential
// test compares them at the done mark.)
TEST_F(GuestFixture, IdleSkipCutsVBlankWaitsShort) {
    std::string out_off, out_on;
    const std::vector<std::string> longer = {"--max-cycles", "20000000"};
    const std::vector<u32> off = results("vblank_wait", longer, {"PSX_IDLE_SKIP=0"}, &out_off);
    const std::vector<u32> on = results("vblank_wait", longer, {"PSX_IDLE_SKIP=1"}, &out_on);
    ASSERT_EQ(off.size(), 5u);
    EXPECT_EQ(off[4], 8u) << "frames the handler counted";
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_LT(off[i], 0x100000u - 10000) << "a frame's wait runs many passes";
        EXPECT_GT(off[i], 0x100000u - 200000) << i;
    }
    EXPECT_EQ(on, off);
    const RunCounts c_off = counts_of(out_off), c_on = counts_of(out_on);
    EXPECT_EQ(c_off.idle_skips, 0u);
    EXPECT_GE(c_on.idle_skips, 8u);
    EXPECT_LT(c_on.instructions * 20, c_off.instructions) << c_on.instructions << " with the skip, " << c_off.instructions
                                                          << " without";
}

}  // namespace
