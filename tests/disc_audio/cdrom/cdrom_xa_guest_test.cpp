// A guest program plays an XA file bare through exe_runner from a disc that
// mkdisc wrote with --xa: two interleaved channels, the filter on channel
// 1, auto-pause at its end of file. The CD audio ring must then hold
// exactly channel 1's sectors decoded as one stream, and the guest must
// have seen only the acknowledges and the data end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "disc_audio/disc/disc_image.h"
#include "tests/disc_audio/cdrom/xa_reference.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

constexpr u32 RESULTS = 0x180000, DONE = 0xD0D0D0D0;
constexpr u8 AUDIO = 0x64, AUDIO_END = 0xE4;   // Form 2 real-time audio; with end of file
constexpr int SECTORS = 8;

std::string binary(const std::string& rel) { return std::string(CORVANE_BINARY_DIR) + "/" + rel; }

Bytes read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

u32 word_at(const Bytes& b, size_t off) {
    return (u32)b[off] | ((u32)b[off + 1] << 8) | ((u32)b[off + 2] << 16) | ((u32)b[off + 3] << 24);
}

TEST(CdromXaGuest, PlaysTheFilteredChannelOfAnXaFileIntoTheCdAudioRing) {
    const std::string runner = binary("tools/exe_runner/exe_runner");
    const std::string exe = binary("guest/tests/cdrom_xa.exe");
    const std::string mkdisc = binary("tools/mkdisc/mkdisc");
    if (!fs::exists(exe) || !fs::exists(runner)) GTEST_SKIP() << "fixtures not built (no cross compiler)";
    const std::string dir = test_temp_dir("cdrom_xa_guest");
    fs::create_directories(dir + "/files");

    // Channels 1 and 0 in turn; channel 1's last sector ends the file.
    std::vector<Bytes> sectors;
    Bytes bodies;
    for (int i = 0; i < SECTORS; ++i) {
        const u8 channel = i % 2 == 0 ? 1 : 0;
        const u8 submode = i == SECTORS - 2 ? AUDIO_END : AUDIO;
        sectors.push_back(xa_build_sector(21 + i, 1, channel, submode, channel ? 0x01 : 0x00, 70 + i));
        bodies.insert(bodies.end(), sectors.back().begin() + 16, sectors.back().end());   // 2336-byte body
    }
    write_bytes(dir + "/files/MUSIC.XA", bodies);
    const ProgramRun made = run_program(mkdisc, {"--xa", "music.xa", dir + "/files", dir + "/disc.cue"}, {}, dir);
    ASSERT_EQ(made.exit_code, 0) << made.err;

    DiscImage image;
    disc_image_init(&image);
    ASSERT_TRUE(disc_image_open(&image, dir + "/disc.cue"));
    IsoDirEntry entry;
    ASSERT_TRUE(disc_image_find_file(&image, "MUSIC.XA", &entry));
    EXPECT_EQ(entry.extent_lba, 21u) << "the guest program expects the file there";
    EXPECT_EQ(entry.size, (u32)SECTORS * 2048);
    for (int i = 0; i < SECTORS; ++i) {
        Bytes raw(2352);
        ASSERT_TRUE(disc_image_read_raw_sector(&image, 21 + i, raw.data()));
        EXPECT_EQ(raw, sectors[i]) << "sector " << i << " as written, header and subheader included";
    }
    disc_image_destroy(&image);

    const ProgramRun r = run_program(runner, {"--exe", exe, "--disc", dir + "/disc.cue", "--until-loop", "--max-cycles",
                                              "50000000", "--dump-ram", dir + "/ram.bin", "--dump-cdaudio",
                                              dir + "/cd.bin"},
                                     {}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("stop=loop", 0), 0u) << r.out;

    const Bytes ram = read_all(dir + "/ram.bin");
    ASSERT_EQ(ram.size(), 0x200000u);
    std::vector<u32> got;
    for (size_t off = RESULTS; got.size() < 64 && word_at(ram, off) != DONE; off += 4) got.push_back(word_at(ram, off));
    const std::vector<u32> want = {
        3, 1, 0x02,   // Setfilter
        3, 1, 0x02,   // Setmode
        3, 1, 0x02,   // Setloc
        3, 1, 0x22,   // ReadS
        4, 1, 0x22,   // the end of channel 1's file, still reading as it stops
    };
    EXPECT_EQ(got, want);

    XaHistory history;   // one stream: the history runs on from sector to sector
    std::vector<u32> frames;
    for (int i = 0; i < SECTORS; i += 2) {
        const std::vector<u32> f = xa_reference_frames(sectors[i], 0x01, &history);
        frames.insert(frames.end(), f.begin(), f.end());
    }
    const Bytes ring = read_all(dir + "/cd.bin");
    ASSERT_EQ(ring.size(), frames.size() * 4) << "four stereo 37,800 Hz sectors of 2,352 frames";
    size_t bad = 0;
    for (size_t i = 0; i < frames.size(); ++i) bad += word_at(ring, 4 * i) != frames[i];
    EXPECT_EQ(bad, 0u) << "frames that differ from the worked-out decode";
}

}  // namespace
