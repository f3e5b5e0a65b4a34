#include "app/media/text_guard.h"
#include "core/bus/code_validity.h"
#include "core/bus/memory.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
class TextGuard : public testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::path(test_temp_dir("guard")) / "guard root";
        fs::create_directories(root_ / "iso_src");
        mem_reset_with_blank_bios();
    }
    void TearDown() override { fs::remove_all(root_.parent_path()); }

    void write(const fs::path& p, size_t size, char fill) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(size, fill);
    }
    // The disc with SYSTEM.CNF and the listed files in its root.
    std::string make_disc(const std::string& cnf, const std::vector<std::pair<std::string, size_t>>& files) {
        std::ofstream(root_ / "iso_src" / "SYSTEM.CNF") << cnf;
        for (const auto& f : files) write(root_ / "iso_src" / f.first, f.second, 'T');
        const std::string out = (root_ / "disc.iso").string();
        ProgramRun r = run_program("/usr/bin/genisoimage", {"-quiet", "-o", out, (root_ / "iso_src").string()},
                                   {"PATH=/usr/bin:/bin"}, "");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return out;
    }
    std::string arm(const std::string& exe, const std::string& disc) {
        testing::internal::CaptureStdout();
        host_arm_text_image_guard(exe, 0x80010000, disc);
        return testing::internal::GetCapturedStdout();
    }
    fs::path root_;
};
}  // namespace

TEST_F(TextGuard, BootNameFromSystemCnf) {
    struct Case { const char* text; const char* want; };
    const Case cases[] = {
        {"BOOT = cdrom:\\ABCD_123.45;1\r\nTCB = 4\r\n", "ABCD_123.45"},
        {"BOOT=cdrom://DIR/GAME.EXE;1", "GAME.EXE"},       // only the last path component
        {"boot = CDROM:\\\\SUB\\MAIN.EXE\n", "MAIN.EXE"},    // any letter case, doubled separators
        {"BOOT = cdrom:GAME.EXE", "GAME.EXE"},
        {"BOOT = cdrom:\\A.EXE;1 cdrom:\\B.EXE;1", "A.EXE"},  // only the first entry
        {"BOOT = disc:\\A.EXE;1", ""},
        {"BOOT = cdrom:\\;1", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(host_boot_name_from_system_cnf(c.text), c.want) << c.text;
    // At most 65 characters are collected before the last component is taken.
    EXPECT_EQ(host_boot_name_from_system_cnf("cdrom:\\" + std::string(70, 'X')), std::string(65, 'X'));
}

TEST_F(TextGuard, LocalExecutableFirst) {
    write(root_ / "GAME.EXE", 2048 + 0x1000, 'E');
    EXPECT_EQ(arm((root_ / "GAME.EXE").string(), ""), "corvane: text image guard armed (0x80010000..0x80011000, local EXE)\n");
    EXPECT_TRUE(mem_has_exe_image());
}

TEST_F(TextGuard, DiscBootExecutableFromSystemCnf) {
    // A local executable of exactly the header's size has no text: the disc is next.
    write(root_ / "HEADER.EXE", 2048, 'H');
    const std::string disc = make_disc("BOOT = cdrom:\\ABCD_123.45;1\r\n", {{"ABCD_123.45", 2048 + 0x800}});
    EXPECT_EQ(arm((root_ / "HEADER.EXE").string(), disc),
              "corvane: text image guard armed (0x80010000..0x80010800, disc ABCD_123.45)\n");
    EXPECT_TRUE(mem_has_exe_image());
}

TEST_F(TextGuard, DiscPathFormAndConfiguredName) {
    const std::string disc =
        make_disc("BOOT=cdrom://DIR/GAME.EXE;1\n", {{"GAME.EXE", 2048 + 0x400}, {"ABCD_123.45", 2048 + 0x1800}});
    EXPECT_EQ(arm("", disc), "corvane: text image guard armed (0x80010000..0x80010400, disc GAME.EXE)\n");
    // The configured executable's name found on the disc wins over SYSTEM.CNF.
    EXPECT_EQ(arm((root_ / "exe" / "ABCD_123.45").string(), disc),
              "corvane: text image guard armed (0x80010000..0x80011800, disc ABCD_123.45)\n");
}

TEST_F(TextGuard, NothingToArm) {
    const std::string warning =
        "corvane: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \xE2\x80\x94 native text dispatch "
        "will be conservative\n";
    EXPECT_EQ(arm((root_ / "missing.exe").string(), ""), warning);
    const std::string disc = make_disc("BOOT = cdrom:\\NOPE.EXE;1\n", {{"SMALL.EXE", 100}});
    EXPECT_EQ(arm("", disc), warning);
    EXPECT_EQ(arm("SMALL.EXE", disc), warning);   // found, but no text after the header
    EXPECT_EQ(arm("", (root_ / "no disc.iso").string()), warning);
}

// Text longer than the guest's RAM is no executable: a directory record that
// claims more, and a local file that holds more, are read failures.
TEST_F(TextGuard, SizesBeyondGuestRamAreReadFailures) {
    const std::string warning =
        "corvane: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \xE2\x80\x94 native text dispatch "
        "will be conservative\n";
    const std::string disc = make_disc("BOOT = cdrom:\\BIG.EXE;1\n", {{"BIG.EXE", 2048 + 0x800}});
    {
        // The record claims 2 MiB of text and one byte more (both byte orders).
        std::fstream iso(disc, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(iso)), std::istreambuf_iterator<char>());
        const size_t name = bytes.find("BIG.EXE;1");
        ASSERT_NE(name, std::string::npos);
        const u32 claimed = 2048 + mem_get_ram_size() + 1;
        char size[8];
        for (int i = 0; i < 4; ++i) {
            size[i] = (char)(claimed >> (8 * i));
            size[7 - i] = (char)(claimed >> (8 * i));
        }
        iso.seekp((std::streamoff)(name - 33 + 10));
        iso.write(size, sizeof size);
    }
    EXPECT_EQ(arm("", disc), warning);

    write(root_ / "HUGE.EXE", 2048 + mem_get_ram_size() + 1, 'E');
    EXPECT_EQ(arm((root_ / "HUGE.EXE").string(), ""), warning);
    write(root_ / "FULL.EXE", 2048 + mem_get_ram_size(), 'E');   // exactly the RAM: still an executable
    EXPECT_EQ(arm((root_ / "FULL.EXE").string(), ""),
              "corvane: text image guard armed (0x80010000..0x80210000, local EXE)\n");
}
