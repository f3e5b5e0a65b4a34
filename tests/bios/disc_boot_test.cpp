// The built-in BIOS booting discs that mkdisc makes here: the program a
// disc names loaded byte for byte and reached at its entry, PSX.EXE on a
// disc without SYSTEM.CNF, the same boot with the runtime's boot skip, and
// the discs the boot refuses, each with its printed reason and the guest
// stopping.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/bios/bios_paths.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"
#include "tools/exe_runner/bios_boot.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned LOAD = 0x80010000u;

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
}

void put32(std::string* b, size_t at, unsigned v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = (char)(v >> (8 * i));
}

// A PS-X EXE whose header claims `text_size` bytes at LOAD and whose file
// holds `file_text` of them: its first instruction stops the guest
// (jr zero), the rest a pattern.
std::string make_exe(unsigned text_size, unsigned file_text) {
    std::string exe(2048 + file_text, '\0');
    std::memcpy(exe.data(), "PS-X EXE", 8);
    put32(&exe, 0x10, LOAD);        // entry
    put32(&exe, 0x18, LOAD);        // text address
    put32(&exe, 0x1C, text_size);
    for (unsigned i = 8; i < file_text; ++i) exe[2048 + i] = (char)(i * 7 + (i >> 9));
    put32(&exe, 2048, 0x00000008);  // jr zero; nop
    return exe;
}

struct DiscRun {
    std::string tty, summary, ram;
};

// Packs `files` (name on the disc, bytes) with mkdisc and boots the disc.
DiscRun boot_disc(const std::vector<std::pair<std::string, std::string>>& files, const std::vector<std::string>& extra = {}) {
    const std::string dir = test_temp_dir("bios_disc_boot");
    for (const auto& f : files) write_bytes(dir + "/disc/" + f.first, f.second);
    if (files.empty()) fs::create_directories(dir + "/disc");
    const ProgramRun made = run_program(bios_build_path("tools/mkdisc/mkdisc"), {dir + "/disc", dir + "/disc.cue"}, {}, dir);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    std::vector<std::string> args = {"--bios", bios_image_path(), "--disc", dir + "/disc.cue", "--max-cycles", "300000000",
                                     "--dump-ram", dir + "/ram.bin"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ProgramRun r = run_program(bios_build_path("tools/exe_runner/exe_runner"), args, {}, dir);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    DiscRun out;
    const size_t stop = r.out.rfind("stop=");
    out.tty = r.out.substr(0, stop);
    if (stop != std::string::npos) {
        out.summary = r.out.substr(stop);
        const size_t c = out.summary.find(" cycles=");
        out.summary.erase(c, out.summary.find(' ', c + 1) - c);
        const size_t v = out.summary.find(" bless_verified=");
        out.summary.erase(v, out.summary.find(' ', v + 1) - v);
    }
    out.ram = read_bytes(dir + "/ram.bin");
    return out;
}

bool tools_built(void) {
    return fs::exists(bios_build_path("tools/mkdisc/mkdisc")) && fs::exists(bios_image_path());
}

TEST(BiosDiscBoot, LoadsTheProgramByteForByteAndReachesItsEntry) {
    if (!tools_built()) GTEST_SKIP() << "tools not built";
    // Text that ends partway into a sector, so the last piece comes
    // through the driver's sector cache.
    const std::string exe = make_exe(100000, 100000);
    const std::string cnf = "BOOT = cdrom:\\GAME\\MAIN.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";
    const DiscRun plain = boot_disc({{"SYSTEM.CNF", cnf}, {"GAME/MAIN.EXE", exe}});
    EXPECT_EQ(plain.tty, "OpenBIOS for corvane\n");
    EXPECT_EQ(plain.summary, "stop=exit code=0 entry=yes bless_refusals=0 segment_events=0\n");
    ASSERT_EQ(plain.ram.size(), 0x200000u);
    EXPECT_TRUE(plain.ram.compare(LOAD & 0x1FFFFF, 100000, exe, 2048, 100000) == 0) << "the text in RAM";
    EXPECT_EQ(plain.ram.compare(0x180, 4, std::string(4, '\0')), 0) << "no argument";

    // The runtime's boot skip changes nothing the program sees.
    const DiscRun skipped = boot_disc({{"SYSTEM.CNF", cnf}, {"GAME/MAIN.EXE", exe}}, {"--boot-skip"});
    EXPECT_EQ(skipped.tty, plain.tty);
    EXPECT_EQ(skipped.summary, plain.summary);
    ASSERT_EQ(skipped.ram.size(), 0x200000u);
    EXPECT_EQ(skipped.ram.compare(LOAD & 0x1FFFFF, 100000, plain.ram, LOAD & 0x1FFFFF, 100000), 0);
}

TEST(BiosDiscBoot, WithoutSystemCnfPsxExeBoots) {
    if (!tools_built() || !fs::exists(bios_fixture_path("setjmp"))) GTEST_SKIP() << "fixtures not built";
    const DiscRun r = boot_disc({{"PSX.EXE", read_bytes(bios_fixture_path("setjmp"))}, {"README.TXT", "not the program"}});
    EXPECT_EQ(r.tty, read_bytes(bios_expected_path("setjmp")));
    EXPECT_EQ(r.summary, "stop=exit code=0 entry=yes bless_refusals=0 segment_events=0\n");
}

struct FaultyDisc {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    const char* reason;
};

TEST(BiosDiscBoot, FaultyDiscsStopWithTheirReason) {
    if (!tools_built()) GTEST_SKIP() << "tools not built";
    const std::string boot_bad = "BOOT = cdrom:\\BAD.EXE;1\n";
    const FaultyDisc cases[] = {
        {"no SYSTEM.CNF and no PSX.EXE", {{"README.TXT", "nothing to run"}},
         "BIOS: the disc has neither SYSTEM.CNF nor cdrom:\\PSX.EXE;1\n"},
        {"a BOOT line naming a missing file", {{"SYSTEM.CNF", "BOOT = cdrom:\\MISSING.EXE;1 arg\n"}},
         "BIOS: cannot open cdrom:\\MISSING.EXE;1\n"},
        {"a file that is not a PS-X EXE", {{"SYSTEM.CNF", boot_bad}, {"BAD.EXE", std::string(4096, 'x')}},
         "BIOS: cdrom:\\BAD.EXE;1 is not a PS-X EXE\n"},
        {"a file shorter than an EXE header", {{"SYSTEM.CNF", boot_bad}, {"BAD.EXE", "PS-X EXE"}},
         "BIOS: cdrom:\\BAD.EXE;1 is not a PS-X EXE\n"},
        {"an EXE larger than RAM", {{"SYSTEM.CNF", boot_bad}, {"BAD.EXE", make_exe(0x200000, 4096)}},
         "BIOS: cdrom:\\BAD.EXE;1 does not fit in RAM\n"},
        {"an EXE shorter than its header says", {{"SYSTEM.CNF", boot_bad}, {"BAD.EXE", make_exe(0x10000, 4096)}},
         "BIOS: cdrom:\\BAD.EXE;1 is cut short\n"},
    };
    for (const FaultyDisc& c : cases) {
        const DiscRun r = boot_disc(c.files);
        EXPECT_EQ(r.tty, std::string("OpenBIOS for corvane\n") + c.reason) << c.what;
        EXPECT_EQ(r.summary, "stop=exit code=1 entry=no bless_refusals=0 segment_events=0\n") << c.what;
    }
}

TEST(BiosDiscBoot, TheRunnerNeedsAnExeOrADisc) {
    if (!tools_built()) GTEST_SKIP() << "tools not built";
    const ProgramRun r = run_program(bios_build_path("tools/exe_runner/exe_runner"), {"--bios", bios_image_path()}, {},
                                     test_temp_dir("bios_disc_boot"));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--exe is required unless --bios boots --disc"), std::string::npos) << r.err;
}

// The runner finds the program's entry the way the BIOS reads SYSTEM.CNF.
TEST(BiosDiscBoot, TheRunnerReadsTheBootLineAsTheBiosDoes) {
    const struct {
        const char* text;
        const char* file;
    } cases[] = {
        {"BOOT = cdrom:\\SLUS_000.01;1 argument\r\nTCB = 4\r\n", "SLUS_000.01"},
        {"TCB = 4\n  BOOT=cdrom:GAME\\MAIN.EXE;1\n", "GAME\\MAIN.EXE"},
        {"BOOTX = cdrom:\\NO.EXE;1\nSTACK = 801FFF00\n", "PSX.EXE"},
        {"", "PSX.EXE"},
    };
    for (const auto& c : cases) EXPECT_EQ(bios_boot_file_from_config(c.text), c.file) << c.text;
}

}  // namespace
