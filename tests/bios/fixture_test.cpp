// The BIOS fixture programs (guest/tests/bios) booted by exe_runner --bios:
// each prints what it found through printf, and its TTY text must equal
// the expected text. Each runs twice, with the kernel translated and with
// it interpreted (PSX_KERNEL_BLESS=0), and both runs must print the same
// and leave the same RAM: all of it, or for programs whose interrupts land
// wherever the two runs poll, their result words.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "input/cards/memcard.h"
#include "tests/bios/bios_paths.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace {

struct Fixture {
    const char* name;
    unsigned exit_code;
    bool whole_ram;         // else only the result words
    bool reports_missing;   // calls a function the BIOS lacks on purpose
    const char* disc = nullptr;         // booted from discs/DISC.cue rather than handed over
    const char* pad_script = nullptr;   // pad 1 presses (guest/tests/bios/disc/)
    void (*check_cards)(const std::string& dir) = nullptr;   // the card images the run left
};

void check_card_image(const std::string& dir);

const Fixture k_fixtures[] = {
    {"libc", 0, true, false},      {"heap", 0, true, false},   {"printf", 0, true, false},
    {"setjmp", 0, true, false},    {"system", 7, true, true},  {"threads", 0, true, false},
    {"critical", 0, false, false}, {"vblank", 0, false, false}, {"timers", 0, false, false},
    {"chains", 0, false, false},   {"gpu", 0, false, false},   {"handler_exit", 9, false, false},
    {"system_error", 0, true, false},  {"exception_hook", 0, true, false},
    {"pads_absent", 0, false, false},   // no --pad1: both ports empty
    {"fetch_bus_error", 0, true, false},
    {"disc_cdfile", 0, true, false, "cdfile"},
    {"disc_loadexec", 5, true, false, "loadexec"},
    {"disc_pads", 0, false, false, "pads", "pads.pad"},
    {"disc_cards", 0, false, false, "cards", nullptr, check_card_image},
};

constexpr size_t RESULTS = 0x180000, RESULT_BYTES = 256;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct FixtureRun {
    std::string tty;       // everything before the summary line
    std::string summary;   // the summary without its cycle and verified counts
    unsigned long verified = 0;
    std::string ram;
};

// Takes " name=value" out of a summary line and returns the value.
std::string take_field(std::string* summary, const char* name) {
    const std::string key = std::string(" ") + name + "=";
    const size_t at = summary->find(key);
    if (at == std::string::npos) return std::string();
    const size_t end = summary->find_first_of(" \n", at + key.size());
    const std::string value = summary->substr(at + key.size(), end - at - key.size());
    summary->erase(at, end - at);
    return value;
}

class BiosFixture : public ::testing::TestWithParam<Fixture> {
protected:
    FixtureRun run(const Fixture& f, bool interpreted) {
        const std::string dir = test_temp_dir("bios_fixture");
        const std::string ram = dir + "/" + f.name + (interpreted ? ".interp" : ".translated") + ".ram";
        std::vector<std::string> env;
        if (interpreted) env.push_back("PSX_KERNEL_BLESS=0");
        std::vector<std::string> args = {"--bios", bios_image_path(), "--max-cycles", f.disc ? "400000000" : "100000000",
                                         "--dump-ram", ram};
        if (f.disc) args.insert(args.end(), {"--disc", bios_disc_path(f.disc)});
        else args.insert(args.end(), {"--exe", bios_fixture_path(f.name)});
        if (f.pad_script) args.insert(args.end(), {"--pad1", bios_disc_source_path(f.pad_script)});
        const std::string cards = dir + "/" + f.name + (interpreted ? ".interp" : ".translated") + ".cards";
        if (f.check_cards) {
            std::filesystem::remove_all(cards);
            args.insert(args.end(), {"--memcard-dir", cards});
        }
        const ProgramRun r = run_program(bios_build_path("tools/exe_runner/exe_runner"), args, env, dir);
        EXPECT_EQ(r.exit_code, 0) << f.name << ": " << r.out << r.err;
        if (f.check_cards) f.check_cards(cards);
        FixtureRun out;
        const size_t last = r.out.rfind("stop=");
        EXPECT_NE(last, std::string::npos) << r.out;
        if (last == std::string::npos) return out;
        out.tty = r.out.substr(0, last);
        out.summary = r.out.substr(last);
        take_field(&out.summary, "cycles");
        out.verified = std::strtoul(take_field(&out.summary, "bless_verified").c_str(), nullptr, 10);
        out.ram = read_text(ram);
        EXPECT_EQ(out.ram.size(), 0x200000u);
        return out;
    }
};

TEST_P(BiosFixture, PrintsTheExpectedTextTranslatedAndInterpreted) {
    const Fixture& f = GetParam();
    if (!std::ifstream(f.disc ? bios_disc_path(f.disc) : bios_fixture_path(f.name))) GTEST_SKIP() << "fixtures not built";
    const FixtureRun t = run(f, false);
    const std::string want = read_text(bios_expected_path(f.name));
    ASSERT_FALSE(want.empty()) << bios_expected_path(f.name);
    EXPECT_EQ(t.tty, want) << f.name;
    std::ostringstream summary;
    summary << "stop=exit code=" << f.exit_code << " entry=yes bless_refusals=0 segment_events=0\n";
    EXPECT_EQ(t.summary, summary.str()) << f.name;
    EXPECT_EQ(t.tty.find("BIOS: unimplemented") != std::string::npos, f.reports_missing) << t.tty;
    EXPECT_GT(t.verified, 0u) << "the kernel ran translated";

    const FixtureRun i = run(f, true);
    EXPECT_EQ(i.tty, t.tty) << f.name << " with the kernel interpreted";
    EXPECT_EQ(i.summary, t.summary) << f.name << " with the kernel interpreted";
    EXPECT_EQ(i.verified, 0u) << "the kernel ran interpreted";
    if (t.ram.size() != 0x200000u || i.ram.size() != 0x200000u) return;
    if (f.whole_ram) {
        size_t at = 0;
        while (at < t.ram.size() && t.ram[at] == i.ram[at]) ++at;
        EXPECT_EQ(at, t.ram.size()) << f.name << ": RAM differs first at 0x" << std::hex << at;
    } else {
        EXPECT_EQ(t.ram.compare(RESULTS, RESULT_BYTES, i.ram, RESULTS, RESULT_BYTES), 0) << f.name << ": result words";
    }
}

u32 le32(const std::string& b, size_t at) {
    return (u8)b[at] | (u32)(u8)b[at + 1] << 8 | (u32)(u8)b[at + 2] << 16 | (u32)(u8)b[at + 3] << 24;
}

// What the cards fixture leaves on the card in slot 1: block 0 as a fresh
// format has it but for three directory frames (the renamed two-block file
// and the erased one-block file), the files' bytes, and the last sector
// written directly.
void check_card_image(const std::string& dir) {
    const std::string card = read_text(dir + "/card1.mcd");
    ASSERT_EQ(card.size(), MEMCARD_SIZE) << dir;
    std::string fresh(MEMCARD_SIZE, '\0');
    format_memory_card(reinterpret_cast<u8*>(fresh.data()));
    auto frame = [&](const std::string& image, u32 n) { return image.substr(n * 128, 128); };
    for (u32 n = 0; n < 64; ++n) {
        if (n >= 1 && n <= 3) continue;
        EXPECT_EQ(frame(card, n), frame(fresh, n)) << "directory sector " << n;
    }
    struct Entry { u32 frame, state, size, next; const char* name; };
    const Entry entries[] = {{1, 0x51, 16384, 0x0001, "BASLUS-RENAMED"},
                             {2, 0x53, 0, 0xFFFF, ""},
                             {3, 0xA1, 8192, 0xFFFF, "BASLUS-OTHER"}};
    for (const Entry& e : entries) {
        const std::string f = frame(card, e.frame);
        EXPECT_EQ(le32(f, 0), e.state) << "frame " << e.frame;
        EXPECT_EQ(le32(f, 4), e.size) << "frame " << e.frame;
        EXPECT_EQ(le32(f, 8) & 0xFFFF, e.next) << "frame " << e.frame;
        EXPECT_EQ(std::string(f.c_str() + 10), e.name) << "frame " << e.frame;
        u8 x = 0;
        for (int i = 0; i < 127; ++i) x ^= (u8)f[i];
        EXPECT_EQ(x, (u8)f[127]) << "checksum of frame " << e.frame;
    }
    bool same = true;
    for (u32 i = 0; i < 8492; ++i) {
        const u32 at = (i < 8192 ? 64 * 128 : 2 * 64 * 128 - 8192) + i;
        same = same && (u8)card[at] == (u8)(i * 31 + 7 + (i >> 8));
    }
    EXPECT_TRUE(same) << "the two-block file's bytes";
    EXPECT_EQ(card.substr(3 * 64 * 128, 11), std::string("other file", 11));
    for (u32 i = 0; i < 128; ++i) EXPECT_EQ((u8)card[1023 * 128 + i], (u8)(255 - i)) << "last sector byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Programs, BiosFixture, ::testing::ValuesIn(k_fixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

ProgramRun run_runner(const std::vector<std::string>& args) {
    return run_program(bios_build_path("tools/exe_runner/exe_runner"), args, {}, test_temp_dir("bios_runner"));
}

TEST(BiosRunner, StopsAtTheCycleLimit) {
    const std::string looping = bios_build_path("guest/tests/start.exe");   // ends in a self-loop
    if (!std::ifstream(looping)) GTEST_SKIP() << "fixtures not built";
    const ProgramRun r = run_runner({"--bios", bios_image_path(), "--exe", looping, "--max-cycles", "3000000"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("OpenBIOS for corvane\nstop=max-cycles code=0 cycles=", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" entry=yes "), std::string::npos) << r.out;
}

// A refused instruction stops a BIOS run as it stops a bare one: with its
// reason, the instruction and its address, and a halt's exit code.
TEST(BiosRunner, ARefusedInstructionSaysWhy) {
    const std::string exe = bios_build_path("guest/tests/refused.exe");   // a COP1 word
    if (!std::ifstream(exe)) GTEST_SKIP() << "fixtures not built";
    const ProgramRun r = run_runner({"--bios", bios_image_path(), "--exe", exe, "--max-cycles", "20000000"});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("stop=refused code=0 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" pc=0x80100010 reason=\"primary opcode\" insn=0x44000000\n"), std::string::npos) << r.out;
}

TEST(BiosRunner, RefusesWhatItCannotBoot) {
    const std::string exe = bios_fixture_path("setjmp");
    if (!std::ifstream(exe)) GTEST_SKIP() << "fixtures not built";
    ProgramRun r = run_runner({"--bios", bios_image_path(), "--exe", exe, "--until-loop"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--until-loop runs without a BIOS only"), std::string::npos) << r.err;
    r = run_runner({"--bios", exe, "--exe", exe});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("not a readable 512 KiB BIOS image"), std::string::npos) << r.err;
}

}  // namespace
