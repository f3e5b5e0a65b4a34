// Launch-time inspection: serial and region, serial match, TOC fingerprint,
// messages, checksum and the netplay requirements.
#include <gtest/gtest.h>

#include <cstring>

#include "disc_audio/disc/disc_image.h"
#include "disc_audio/disc/disc_inspect.h"
#include "platform/hash_crc32.h"
#include "platform/hash_sha256.h"
#include "tests/disc_audio/disc_fixtures.h"
#include "tests/support/test_paths.h"

namespace {

// Expected fingerprints are recomputed here from their plain text rather than stored as digests,
// so each test shows the exact lines that go into the hash. A single changed space or newline in
// that text gives a different digest.
std::string sha_hex(const std::string& text) {
    u8 d[32];
    sha256_compute(text.data(), text.size(), d);
    return sha256_hex(d);
}

// Passes the length along with the pointer, so the parser sees just the characters of the string
// and not the terminator after them.
std::string serial_of(const std::string& text) {
    return disc_parse_boot_serial(reinterpret_cast<const u8*>(text.data()), text.size());
}

// Gives each test the same temporary folder helper and a short way to run an inspection. Files are
// named relative to that folder through path().
class InspectTest : public ::testing::Test {
protected:
    void SetUp() override { dir = test_temp_dir("inspect"); }
    std::string path(const std::string& n) const { return dir + "/" + n; }
    // Runs an inspection with an expected checksum of 0 and both checksum flags false, so tests of
    // serials, tables of contents and messages do not ask for one. Only
    // ChecksumAndNetplayRequirements calls disc_inspect_image directly to turn the flags on.
    DiscInspection inspect(const std::string& p, const std::string& serial = "",
                           const DiscNetplayRequirements* req = nullptr) {
        DiscInspection in;
        disc_inspect_image(&in, p, serial, 0, false, false, req);
        return in;
    }
    std::string dir;
};

}  // namespace

TEST(BootSerial, ParsesBootLines) {
    const struct {
        const char* text;
        const char* serial;
    } cases[] = {
        {"BOOT = cdrom:\\SLUS_012.34;1\r\n", "SLUS-01234"},
        {"BOOT=cdrom:SLES_123.45;1", "SLES-12345"},
        {"BOOT = CDROM:\\\\GAME\\scps_100.01;1", "SCPS-10001"},
        {"xx cdrom:\\ABC.EXE;1 yy cdrom:/SLPM_861.23", "SLPM-86123"},  // first one unusable: scan on
        {"BOOT = cdrom:\\PSX.EXE;1", ""},
        {"cdrom:", ""},
        {"", ""},
    };
    // The parser turns a boot file name into the usual serial form: upper case, the underscore
    // becomes a dash, the dot goes and the version after the semicolon is dropped. So
    // scps_100.01;1 gives SCPS-10001, with the doubled backslash and the GAME folder skipped.
    // PSX.EXE has no such shape and gives no serial. The text is printed on failure to tell the
    // rows apart.
    for (const auto& c : cases) EXPECT_EQ(serial_of(c.text), c.serial) << c.text;
}

TEST(BootSerial, RegionsAndBufferSearch) {
    EXPECT_EQ(disc_region_from_serial("SLUS-01234"), "NTSC-U");
    // Region lookup ignores case and goes by the letters, so an all-zero number still has a
    // region. An unknown prefix, or one too short such as SLU, gives no region.
    EXPECT_EQ(disc_region_from_serial("lsp9-00000"), "NTSC-U");
    EXPECT_EQ(disc_region_from_serial("SCED-00001"), "PAL");
    EXPECT_EQ(disc_region_from_serial("ESPM-00001"), "NTSC-J");
    EXPECT_EQ(disc_region_from_serial("ABCD-00001"), "");
    EXPECT_EQ(disc_region_from_serial("SLU"), "");
    const u8 bytes[] = {'a', 'b', 'c'};
    EXPECT_TRUE(buffer_contains(bytes, 3, "bc"));
    EXPECT_FALSE(buffer_contains(bytes, 3, ""));
    // A needle longer than the buffer must be refused before the search, or the comparison would
    // read past the three bytes.
    EXPECT_FALSE(buffer_contains(bytes, 3, "abcd"));
}

TEST_F(InspectTest, RawCueImageGivesSerialRegionAndFingerprint) {
    // The file system fixture is 27 sectors long. Turned into raw sectors it becomes track 1, and
    // 20 audio sectors in a second file follow it, for 47 in all.
    IsoFixture fx = fixture_iso("BOOT = cdrom:\\SLUS_012.34;1\r\n");
    write_bytes(path("game.bin"), fixture_cooked_to_raw(fx.image));
    write_bytes(path("game-audio.bin"), fixture_audio_track(20, 0));
    write_text(path("game.cue"),
               "FILE \"game.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               "FILE \"game-audio.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:00:05\n");
    DiscInspection in = inspect(path("game.cue"), "slus-01234");
    EXPECT_EQ(in.opened, 1);
    EXPECT_EQ(in.iso_found, 1);
    // The inspection keeps the space inside the volume name, while DiscImage reports the same
    // fixture as MYDISC in the ISO9660 tests.
    EXPECT_EQ(in.volume_id, "MY DISC");
    EXPECT_EQ(in.serial, "SLUS-01234");
    EXPECT_EQ(in.region, "NTSC-U");
    EXPECT_EQ(in.serial_expected, 1);
    EXPECT_EQ(in.serial_matches, 1);  // lower case with dash matches SLUS_012.34
    EXPECT_EQ(in.is_cue, 1);
    EXPECT_EQ(in.toc_mounted, 1);
    EXPECT_EQ(in.tracks, 2);
    // 27 data sectors plus 20 audio sectors put the lead-out at LBA 47.
    EXPECT_EQ(in.leadout, 47u);
    EXPECT_EQ(in.message, "");
    // Track 2's file begins at LBA 27, where its INDEX 00 lies, and INDEX 01 is five frames later,
    // at 32. The pregap value is therefore the LBA where the pregap starts, not its length of 5.
    // The layout of this text is part of the fingerprint, so a change to it changes the digest of
    // each disc.
    const std::string text = "corvane-toc-v1\ntracks=2\nleadout=47\nt=1,a=0,start=0,pregap=0\nt=2,a=1,start=32,pregap=27\n";
    EXPECT_EQ(in.toc_fingerprint, sha_hex(text));
    EXPECT_EQ(inspect(path("game.cue"), "SLES-99999").serial_matches, 0);
}

TEST_F(InspectTest, BareImagesAndTheirMessages) {
    // This SYSTEM.CNF has no cdrom: path, so the image has a valid file system but no serial to
    // find.
    IsoFixture fx = fixture_iso("no boot line here");
    write_bytes(path("plain.iso"), fx.image);
    DiscInspection in = inspect(path("plain.iso"), "SCES-00001");
    EXPECT_EQ(in.iso_found, 1);
    EXPECT_EQ(in.serial, "");
    EXPECT_EQ(in.region, "PAL");  // from the expected serial
    // With no serial read from the disc, an expected serial counts as not matched, even though it
    // still supplies the region.
    EXPECT_EQ(in.serial_matches, 0);
    // A bare image is treated as one data track from LBA 0 to the end of its 27 sectors, so it
    // gets a fingerprint without any cue sheet.
    EXPECT_EQ(in.toc_fingerprint, sha_hex("corvane-toc-v1\ntracks=1\nleadout=27\nt=1,a=0,start=0,pregap=0\n"));

    // A cooked image of exactly 34,816 bytes is checked at 32,768.
    Bytes small(fx.image.begin(), fx.image.begin() + 34816);
    write_bytes(path("small.iso"), small);
    EXPECT_EQ(inspect(path("small.iso")).iso_found, 1);
    // 34,816 is 17 sectors of 2048 bytes, so sector 16, which starts at 32,768 and holds the
    // volume descriptor, is just whole. One byte fewer cuts that sector short and the header no
    // longer counts as found.
    small.pop_back();
    write_bytes(path("smaller.iso"), small);
    in = inspect(path("smaller.iso"));
    EXPECT_EQ(in.iso_found, 0);
    EXPECT_EQ(in.message, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");

    // The boot name is found in the scanned bytes even without SYSTEM.CNF.
    Bytes loose = fixture_iso("").image;
    // The 24 characters are copied without their terminator to the start of sector 25, the second
    // sector of FILE.EXE. Only a scan of the raw bytes can meet them there, as no directory entry
    // points at that spot.
    std::memcpy(loose.data() + 25 * 2048, "BOOT=cdrom:SLPS_005.55;1", 24);
    write_bytes(path("loose.iso"), loose);
    EXPECT_EQ(inspect(path("loose.iso")).serial, "SLPS-00555");

    in = inspect(path("missing.bin"));
    // A missing file still fills in the whole result: not opened, not mounted, not fit for
    // netplay, and a message to show.
    EXPECT_EQ(in.opened, 0);
    EXPECT_EQ(in.toc_mounted, 0);
    EXPECT_EQ(in.netplay_ok, 0);
    EXPECT_EQ(in.message, "Could not open the disc image or its CUE-referenced BIN file.");
}

// A cue whose PREGAP puts the lead-out millions of sectors out, over a
// 55 KB bin whose volume descriptor claims a 4 GiB root directory: the
// directory is capped at the sectors with data behind them, so inspection
// reads no directory and allocates nothing large.
TEST_F(InspectTest, HugeRootDirectoryBehindAPregapIsNotRead) {
    IsoFixture fx = fixture_iso("BOOT = cdrom:\\SLUS_012.34;1\r\n");
    for (int i = 0; i < 4; ++i) {   // root directory size, both byte orders
        // The root directory record sits at byte 156 of the descriptor in sector 16, and its size
        // field at offset 10 of the record. Bytes 166 to 169 hold the size low byte first and 170
        // to 173 high byte first. All bits set read the same in both orders, so the two copies
        // agree.
        fx.image[16 * 2048 + 166 + i] = 0xFF;
        fx.image[16 * 2048 + 170 + i] = 0xFF;
    }
    write_bytes(path("big.bin"), fx.image);
    write_text(path("big.cue"),
               "FILE \"big.bin\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n"
               " TRACK 02 MODE1/2048\n  PREGAP 900:00:00\n  INDEX 01 00:00:26\n");
    DiscImage img;
    ASSERT_TRUE(disc_image_open(&img, path("big.cue"))) << img.error;
    // A PREGAP line adds sectors with no file data behind them: 900 minutes of 60 seconds of 75
    // frames is 4,050,000, on top of the 27 in the bin. A limit taken from the lead-out would
    // therefore be useless; the next line checks the count of sectors that have data.
    EXPECT_EQ(disc_image_leadout_lba(&img), 27u + 900u * 60 * 75);
    EXPECT_EQ(disc_image_data_sectors(&img), 27u);
    // The claimed size is kept as read from the descriptor. The limit is applied when the
    // directory is read, so code using this field directly must do its own check.
    EXPECT_EQ(img.root_directory_size, 0xFFFFFFFFu);
    EXPECT_TRUE(disc_image_list_directory(&img, "").empty());
    // Sizes past the data, or past a few MiB, are refused the same way.
    EXPECT_TRUE(iso_read_directory(&img, img.root_directory_lba, 28 * 2048).empty());
    EXPECT_TRUE(iso_read_directory(&img, img.root_directory_lba, (4u << 20) + 1).empty());
    // The same extent with a sane size is readable, which shows that the calls above were refused
    // for their size and not for their position.
    EXPECT_FALSE(iso_read_directory(&img, img.root_directory_lba, 2048).empty());
    disc_image_destroy(&img);
    DiscInspection in = inspect(path("big.cue"));
    // An unreadable root directory does not stop the track table from being mounted.
    EXPECT_EQ(in.toc_mounted, 1);
    EXPECT_EQ(in.tracks, 2);
}

TEST_F(InspectTest, UnmountableCueKeepsTheTocMessage) {
    IsoFixture fx = fixture_iso("BOOT = cdrom:\\SLUS_012.34;1\r\n");
    write_bytes(path("d.bin"), fixture_cooked_to_raw(fx.image));
    // One FILE holds tracks of 2048 and 2352 bytes per sector, a mix the mount refuses.
    write_text(path("mixed.cue"),
               "FILE d.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\nTRACK 02 MODE2/2352\nINDEX 01 00:00:10\n");
    DiscInspection in = inspect(path("mixed.cue"));
    EXPECT_EQ(in.toc_mounted, 0);
    EXPECT_EQ(in.message, "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).");
    // The bin can still be read without a track table, so the volume, serial and region are filled
    // in although the mount failed. The message has to report the mount failure all the same.
    EXPECT_EQ(in.opened, 1);
    EXPECT_EQ(in.iso_found, 1);
    EXPECT_EQ(in.serial, "SLUS-01234");
    EXPECT_EQ(in.region, "NTSC-U");

    // WAVE audio beside a BINARY data file: one-track image, fallback, no message.
    write_text(path("wave.cue"), "FILE d.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE a.wav WAVE\n"
                                 "TRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    in = inspect(path("wave.cue"));
    // The test does not create a.wav. The fallback keeps the data track alone, so the result has
    // one track and no complaint about the audio file.
    EXPECT_EQ(in.fallback, 1);
    EXPECT_EQ(in.tracks, 1);
    EXPECT_EQ(in.message, "");

    // Nothing to open: the plan's warning becomes the message.
    in = inspect(path("absent.cue"));
    EXPECT_EQ(in.opened, 0);
    EXPECT_EQ(in.message, "The cue sheet \"absent.cue\" could not be read.");
}

TEST_F(InspectTest, ChecksumAndNetplayRequirements) {
    IsoFixture fx = fixture_iso("BOOT = cdrom:\\SLUS_012.34;1\r\n");
    Bytes raw = fixture_cooked_to_raw(fx.image);
    write_bytes(path("only.bin"), raw);
    // The checksum covers each raw byte of the bin file, headers and error correction included,
    // and not just the 2048 user bytes per sector.
    const u32 crc = crc32_compute(raw.data(), raw.size());
    DiscInspection in;
    disc_inspect_image(&in, path("only.bin"), "", crc, true, true, nullptr);
    EXPECT_EQ(in.checksum_computed, 1);
    EXPECT_EQ(in.checksum, crc);
    EXPECT_EQ(in.checksum_matches, 1);
    // Adding one gives a different value even if the sum wraps to 0. The same result object is
    // reused, so the match left by the first call must be overwritten.
    disc_inspect_image(&in, path("only.bin"), "", crc + 1, true, true, nullptr);
    EXPECT_EQ(in.checksum_matches, 0);

    DiscNetplayRequirements req;
    req.require_full_cue = 1;
    in = inspect(path("only.bin"), "", &req);
    // The bin mounts as one data track, but this requirement asks for a cue sheet, so the check
    // fails on the kind of dump alone.
    EXPECT_EQ(in.netplay_ok, 0);
    EXPECT_EQ(in.netplay_message,
              "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");
    const struct {
        i32 tracks;
        u8 need_leadout;
        u32 leadout;
        std::string fingerprint;
        const char* message;
    } cases[] = {
        {2, 0, 0, "", "Disc has 1 track(s); netplay requires 2 (use the supported multi-track .cue dump)."},
        {1, 1, 99, "", "Disc lead-out LBA 27 != required 99."},
        {1, 1, 27, "00", "Disc TOC fingerprint does not match this build's required dump."},
        {1, 1, 27, "", ""},
    };
    // Each failing row gets past the checks of the rows above it: the lead-out row has the right
    // track count, and the fingerprint row has the right count and lead-out of 27. That way each
    // message is tied to one requirement.
    for (const auto& c : cases) {
        DiscNetplayRequirements r;
        r.required_tracks = c.tracks;
        r.require_leadout = c.need_leadout;
        r.required_leadout = c.leadout;
        r.required_toc_fingerprint = c.fingerprint;
        in = inspect(path("only.bin"), "", &r);
        EXPECT_EQ(in.netplay_message, c.message);
        // The first character of the expected message is zero only when no message is expected, so
        // the check passes exactly when there is nothing to report.
        EXPECT_EQ(in.netplay_ok, c.message[0] ? 0 : 1);
    }
    DiscInspection none;
    // Runs the netplay check on a result that no image was inspected into. The missing track table
    // must be reported even when the requirements are the default ones.
    disc_netplay_requirements(&none, DiscNetplayRequirements());
    EXPECT_EQ(none.netplay_message, "Disc TOC could not be opened for netplay.");
}
