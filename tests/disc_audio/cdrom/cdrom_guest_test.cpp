// A guest program drives the drive bare through exe_runner against a disc
// made by mkdisc: GetID, ReadTOC, double speed, then the volume descriptor,
// the root directory and a file's sectors through DMA channel 3. The RAM
// dump must hold the file exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "disc_audio/disc/disc_image.h"
#include "tests/disc_audio/disc_fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// RESULTS and FILE_DST are offsets into the RAM dump. DONE is the word that ends the guest's
// result list.
constexpr u32 RESULTS = 0x180000, DONE = 0xD0D0D0D0, FILE_DST = 0x20000;

std::string binary(const std::string& rel) { return std::string(CORVANE_BINARY_DIR) + "/" + rel; }

Bytes read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Assembles a little-endian word without checking bounds, so the caller must make sure that off +
// 4 fits.
u32 word_at(const Bytes& b, size_t off) {
    return (u32)b[off] | ((u32)b[off + 1] << 8) | ((u32)b[off + 2] << 16) | ((u32)b[off + 3] << 24);
}

// Stops at DONE, after 64 words or at the end of the dump. A guest that never wrote DONE thus
// gives a wrong list, and a missing dump an empty one, instead of a read out of range.
std::vector<u32> results(const Bytes& ram) {
    std::vector<u32> got;
    for (size_t off = RESULTS; got.size() < 64 && off + 4 <= ram.size(); off += 4) {
        const u32 w = word_at(ram, off);
        if (w == DONE) break;
        got.push_back(w);
    }
    return got;
}

TEST(CdromGuest, WithoutADiscGetIdFailsAndAnUnreadableImageIsRefused) {
    const std::string runner = binary("tools/exe_runner/exe_runner");
    const std::string exe = binary("guest/tests/cdrom.exe");
    if (!fs::exists(exe) || !fs::exists(runner)) GTEST_SKIP() << "fixtures not built (no cross compiler)";
    const std::string dir = test_temp_dir("cdrom_guest_empty");
    const ProgramRun r = run_program(runner, {"--exe", exe, "--until-loop", "--max-cycles", "2000000", "--dump-ram",
                                              dir + "/ram.bin"},
                                     {}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // Each interrupt is recorded as its number, its response length and the bytes. Here that is
    // INT3 with the one byte 0x10, then INT5 with the two bytes 0x18 and 0x80.
    EXPECT_EQ(results(read_all(dir + "/ram.bin")), (std::vector<u32>{3, 1, 0x10, 5, 2, 0x18, 0x80}));
    // With a path that can't be opened the runner has to stop with exit code 2 instead of carrying
    // on as if the drive were empty.
    const ProgramRun bad = run_program(runner, {"--exe", exe, "--disc", dir + "/none.cue"}, {}, dir);
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_NE(bad.err.find("cannot open the disc image"), std::string::npos) << bad.err;
}

TEST(CdromGuest, ReadsAFileThroughTheDriveAndDma) {
    const std::string runner = binary("tools/exe_runner/exe_runner");
    const std::string exe = binary("guest/tests/cdrom.exe");
    const std::string mkdisc = binary("tools/mkdisc/mkdisc");
    if (!fs::exists(exe) || !fs::exists(runner)) GTEST_SKIP() << "fixtures not built (no cross compiler)";
    const std::string dir = test_temp_dir("cdrom_guest");
    fs::create_directories(dir + "/files");
    // 41660 bytes: 20 full sectors and 700 bytes in a 21st, so the last sector has 1348 bytes of
    // padding to check.
    Bytes file(20 * 2048 + 700);
    // A fixed seed gives the same bytes on every run. Bits 16 to 23 are taken because the low bits
    // of such a generator repeat after short cycles, which could hide swapped sectors.
    u32 x = 12345;
    for (u8& b : file) {
        x = x * 1103515245u + 12345u;
        b = (u8)(x >> 16);
    }
    write_bytes(dir + "/files/DATA.BIN", file);
    const ProgramRun made = run_program(mkdisc, {dir + "/files", dir + "/disc.cue"}, {}, dir);
    ASSERT_EQ(made.exit_code, 0) << made.err;

    // The host looks up the directory and file positions in the same image, so the expected
    // results follow mkdisc's layout rather than fixed LBAs. Both values are copied out before the
    // image is destroyed.
    DiscImage image;
    disc_image_init(&image);
    ASSERT_TRUE(disc_image_open(&image, dir + "/disc.cue"));
    IsoDirEntry entry;
    ASSERT_TRUE(disc_image_find_file(&image, "DATA.BIN", &entry));
    const u32 root_lba = (u32)disc_image_root_directory(&image);
    disc_image_destroy(&image);

    const ProgramRun r = run_program(runner, {"--exe", exe, "--disc", dir + "/disc.cue", "--until-loop", "--max-cycles",
                                              "200000000", "--dump-ram", dir + "/ram.bin"},
                                     {}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // rfind with position 0 can match only at the start, so this checks that the output begins
    // with the stop reason and the run didn't just use up its cycles.
    EXPECT_EQ(r.out.rfind("stop=loop", 0), 0u) << r.out;
    const Bytes ram = read_all(dir + "/ram.bin");
    // A fatal check, because the comparisons below index the dump by fixed offsets and would run
    // past a shorter one.
    ASSERT_EQ(ram.size(), 0x200000u);

    const std::vector<u32> want = {
        3, 1, 0x02,                                               // GetID acknowledged
        2, 8, 0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A',         // its ID with the region
        3, 1, 0x02, 2, 1, 0x02,                                   // ReadTOC, both responses
        3, 1, 0x02,                                               // Setmode
        root_lba, entry.extent_lba, entry.size, 21, 0,            // directory, file, 21 data sectors
    };
    EXPECT_EQ(results(ram), want);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), ram.begin() + FILE_DST)) << "the file's bytes in RAM";
    // The guest reads whole sectors, so 21 * 2048 = 43008 bytes land in RAM. Those from 41660 on
    // are the padding.
    const auto tail = ram.begin() + FILE_DST + (long)file.size();
    EXPECT_TRUE(std::all_of(tail, ram.begin() + FILE_DST + 21 * 2048, [](u8 b) { return b == 0; }))
        << "the last sector's padding";
}

}  // namespace
