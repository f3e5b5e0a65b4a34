// CHD images through DiscImage: the same disc as its cue sheet, sector for
// sector, and the track layout from the CHD's track metadata.
#include "disc_audio/disc/cd_sector.h"
#include "disc_audio/disc/disc_image.h"
#include "tests/disc_audio/chd/chd_fixture.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace chd_test;

namespace {
struct Opened {
    DiscImage img;
    explicit Opened(const std::string& path) {
        disc_image_init(&img);
        ok = disc_image_open(&img, path);
    }
    ~Opened() { disc_image_destroy(&img); }
    bool ok = false;
};

std::vector<u8> replace_all(std::vector<u8> b, const std::string& from, const std::string& to) {
    for (size_t i = 0; i + from.size() <= b.size(); ++i) {
        if (std::memcmp(b.data() + i, from.data(), from.size()) == 0) std::memcpy(b.data() + i, to.data(), to.size());
    }
    return b;
}
}  // namespace

// Each CHD made from a cue opens with the cue's track table and lead-out,
// and every raw sector (data, INDEX 00 frames, inserted pregap zeros,
// audio in little-endian order) equals the cue route's.
TEST(ChdDiscImage, EverySectorEqualsTheCueSheet) {
    struct Case { const char* image; const char* codecs; u32 hunk_bytes; };
    const Case cases[] = {
        {"mixed", "none", 0}, {"mixed", "cdlz", 0}, {"mixed", "cdzl", 0}, {"mixed", "cdfl", 0},
        {"mixed", "cdlz,cdzl,cdfl", 27 * FRAME}, {"split", "none", 0}, {"split", "cdlz,cdzl,cdfl", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " " + c.codecs);
        Opened cue(image(c.image).cue);
        Opened chd(chd_test::chd(c.image, c.codecs, c.hunk_bytes));
        ASSERT_TRUE(cue.ok) << cue.img.error;
        ASSERT_TRUE(chd.ok) << chd.img.error;
        ASSERT_EQ(chd.img.tracks.size(), cue.img.tracks.size());
        for (size_t i = 0; i < cue.img.tracks.size(); ++i) {
            EXPECT_EQ(chd.img.tracks[i].number, cue.img.tracks[i].number);
            EXPECT_EQ(chd.img.tracks[i].audio, cue.img.tracks[i].audio);
            EXPECT_EQ(chd.img.tracks[i].start_lba, cue.img.tracks[i].start_lba);
            EXPECT_EQ(chd.img.tracks[i].pregap_lba, cue.img.tracks[i].pregap_lba);
        }
        u32 leadout = disc_image_leadout_lba(&cue.img);
        EXPECT_EQ(disc_image_leadout_lba(&chd.img), leadout);
        u8 a[SECTOR], b[SECTOR];
        for (u32 lba = 0; lba < leadout; ++lba) {
            ASSERT_TRUE(disc_image_read_raw_sector(&cue.img, lba, a)) << lba;
            ASSERT_TRUE(disc_image_read_raw_sector(&chd.img, lba, b)) << lba;
            ASSERT_EQ(std::memcmp(a, b, SECTOR), 0) << "lba " << lba;
            // User data sits where the track's mode puts it.
            bool mode1 = std::string(c.image) == "mixed" && lba < 301;
            ASSERT_TRUE(disc_image_read_user_sector(&chd.img, lba, b)) << lba;
            ASSERT_EQ(std::memcmp(a + (mode1 ? 16 : 24), b, 2048), 0) << "user data of lba " << lba;
        }
        EXPECT_FALSE(disc_image_read_raw_sector(&chd.img, leadout, b));
    }
    Opened chd(chd_test::chd("mixed", "cdlz,cdzl,cdfl"));
    EXPECT_EQ(chd.img.volume_id, "CHD_FIXTURE");
    // Sectors with data: all of "mixed" (its INDEX 00 frames are stored);
    // "split" less the 2-second PREGAP that reads as zeros, by either route.
    EXPECT_EQ(disc_image_data_sectors(&chd.img), disc_image_leadout_lba(&chd.img));
    for (const std::string& path : {image("split").cue, chd_test::chd("split", "none")}) {
        Opened o(path);
        ASSERT_TRUE(o.ok) << o.img.error;
        EXPECT_EQ(disc_image_data_sectors(&o.img), disc_image_leadout_lba(&o.img) - 150) << path;
    }
    EXPECT_EQ(chd.img.image_path, chd_test::chd("mixed", "cdlz,cdzl,cdfl"));
}

// Older "CHTR" track entries carry no pregap; a list that does not start
// at track 1, a zero-length track or an unknown type refuses the image.
TEST(ChdDiscImage, TrackMetadataForms) {
    const Image& img = image("mixed");
    std::vector<u8> good = read_file(chd_test::chd("mixed", "cdlz,cdzl,cdfl"));
    std::string path = img.dir + "/meta.chd";
    {
        write_file(path, replace_all(good, "CHT2", "CHTR"));
        Opened o(path);
        ASSERT_TRUE(o.ok) << o.img.error;
        ASSERT_EQ(o.img.tracks.size(), 2u);
        EXPECT_EQ(disc_image_track_start_lba(&o.img, 2), 301u);  // the INDEX 00 frames count as track data
        EXPECT_EQ(disc_image_track_pregap(&o.img, 2), 301u);
        EXPECT_EQ(disc_image_leadout_lba(&o.img), 301u + 227u);
    }
    const std::pair<const char*, const char*> bad[] = {
        {"TRACK:1 ", "TRACK:2 "}, {"FRAMES:301", "FRAMES:000"}, {"TYPE:MODE1_RAW", "TYPE:MODE3_RAW"},
        {"PREGAP:24 ", "PREGAP:-4 "},
    };
    for (const auto& [from, to] : bad) {
        write_file(path, replace_all(good, from, to));
        Opened o(path);
        EXPECT_FALSE(o.ok) << to;
        EXPECT_FALSE(o.img.error.empty()) << to;
        EXPECT_FALSE(disc_image_is_open(&o.img));
        EXPECT_EQ(o.img.chd, nullptr);
    }
}

// chdman keeps a 2048-byte track as its user bytes alone: user reads find
// them at the start of the frame; there is no raw sector to hand out.
TEST(ChdDiscImage, CookedTrackGivesUserDataButNoRawSectors) {
    std::string dir = test_temp_dir("chd-cooked");
    std::vector<u8> iso(size_t(240) * 2048);
    for (size_t i = 0; i < iso.size(); ++i) iso[i] = u8(i / 2048 * 7 + i % 251);
    write_file(dir + "/c.iso", iso);
    { std::ofstream(dir + "/c.cue") << "FILE \"c.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"; }
    ASSERT_EQ(run("chdman createcd -f -i '" + dir + "/c.cue' -o '" + dir + "/c.chd' >/dev/null 2>&1"), 0);
    Opened o(dir + "/c.chd");
    ASSERT_TRUE(o.ok) << o.img.error;
    u8 b[SECTOR];
    for (u32 lba = 0; lba < 240; ++lba) {
        ASSERT_TRUE(disc_image_read_user_sector(&o.img, lba, b));
        EXPECT_EQ(std::memcmp(b, iso.data() + size_t(lba) * 2048, 2048), 0) << lba;
    }
    EXPECT_FALSE(disc_image_read_raw_sector(&o.img, 0, b));
}

// A damaged hunk fails its sectors' reads; the image stays open, other
// hunks read on, and the bad one is retried (not served from the cache).
TEST(ChdDiscImage, DamagedHunkFailsOnlyItsSectors) {
    const Image& img = image("split");
    std::string good = chd_test::chd("split", "cdlz,cdzl,cdfl");
    std::vector<u8> bytes = read_file(good);
    // Damage the middle of the first stored hunk (hunk data follows the metadata).
    u64 map_at = 0;
    for (int i = 0; i < 8; ++i) map_at = (map_at << 8) | bytes[40 + i];
    u64 first = 0;
    for (int i = 0; i < 6; ++i) first = (first << 8) | bytes[map_at + 4 + i];
    bytes[first + 200] ^= 0x21;
    std::string path = img.dir + "/hurt.chd";
    write_file(path, bytes);
    Opened o(path);
    ASSERT_TRUE(o.ok) << o.img.error;
    u8 b[SECTOR];
    EXPECT_FALSE(disc_image_read_raw_sector(&o.img, 0, b));
    EXPECT_TRUE(disc_image_read_raw_sector(&o.img, 8, b));
    EXPECT_EQ(std::memcmp(b, img.tracks[0].sectors.data() + 8 * SECTOR, SECTOR), 0);
    EXPECT_FALSE(disc_image_read_raw_sector(&o.img, 7, b));
    EXPECT_FALSE(disc_image_read_user_sector(&o.img, 3, b));
    EXPECT_TRUE(disc_image_is_open(&o.img));
}

// A CHD the reader refuses leaves the image closed with the reason.
TEST(ChdDiscImage, RefusedChdLeavesTheImageClosed) {
    const Image& img = image("mixed");
    std::vector<u8> bytes = read_file(chd_test::chd("mixed", "cdlz,cdzl,cdfl"));
    bytes[15] = 4;
    std::string path = img.dir + "/OLD.CHD";
    write_file(path, bytes);
    Opened o(path);
    EXPECT_FALSE(o.ok);
    EXPECT_FALSE(disc_image_is_open(&o.img));
    EXPECT_NE(o.img.error.find("version 4"), std::string::npos) << o.img.error;
    EXPECT_TRUE(o.img.tracks.empty());
    EXPECT_EQ(disc_image_leadout_lba(&o.img), 0u);
}
