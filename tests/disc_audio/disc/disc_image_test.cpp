// Disc images: cue layouts (files, INDEX 00, PREGAP, POSTGAP), bare raw and
// cooked images, sector reads, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "disc_audio/disc/disc_image.h"
#include "tests/disc_audio/disc_fixtures.h"
#include "tests/support/test_paths.h"

namespace {

// Writes small raw, cooked and audio files with their cue sheets, opens them as disc images and
// checks where tracks start, what single LBAs read and which inputs are refused. The read helpers
// return an empty buffer on failure, so one comparison covers both success and content. Several
// tests open one image after another on the same object, so each open has to replace the earlier
// state completely, also when it fails.
struct ExpectedTrack {
    u32 number, audio, start, pregap;
};

// Tracks are looked up by number, not by position in the list. A failed ASSERT leaves only this
// helper, and the calling test goes on.
void expect_tracks(const DiscImage& img, u32 leadout, const std::vector<ExpectedTrack>& want) {
    ASSERT_EQ(img.tracks.size(), want.size());
    EXPECT_EQ(disc_image_leadout_lba(&img), leadout);
    for (const ExpectedTrack& t : want) {
        SCOPED_TRACE("track " + std::to_string(t.number));
        EXPECT_EQ(disc_image_track_is_audio(&img, t.number), t.audio);
        EXPECT_EQ(disc_image_track_start_lba(&img, t.number), t.start);
        EXPECT_EQ(disc_image_track_pregap(&img, t.number), t.pregap);
    }
}

Bytes raw_at(DiscImage* img, u32 lba) {
    Bytes b(2352);
    return disc_image_read_raw_sector(img, lba, b.data()) ? b : Bytes();
}
Bytes user_at(DiscImage* img, u32 lba) {
    Bytes b(2048);
    return disc_image_read_user_sector(img, lba, b.data()) ? b : Bytes();
}

class DiscImageTest : public ::testing::Test {
protected:
    void SetUp() override { dir = test_temp_dir("discimage"); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
    DiscImage img;
};

}  // namespace

// Three files: data, audio with its pregap stored in the file (INDEX 00),
// audio with an inserted PREGAP. Reads land in the right file at the right
// sector, and inserted gaps read as zeros.
TEST_F(DiscImageTest, MultiFileCueLaysOutTracksAndGaps) {
    // The sector count is the second argument here and the first in fixture_audio_track. The last
    // argument is the tag of the first sector, which tells the files apart when read back.
    write_bytes(path("data.bin"), fixture_raw_track(0, 20, 0));
    write_bytes(path("audio1.bin"), fixture_audio_track(30, 100));
    write_bytes(path("audio2.bin"), fixture_audio_track(15, 200));
    write_text(path("game.cue"),
               "FILE \"data.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
               "FILE \"audio1.bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:00:10\r\n"
               "FILE \"audio2.bin\" BINARY\r\n  TRACK 03 AUDIO\r\n    PREGAP 00:00:05\r\n    INDEX 01 00:00:00\r\n");
    ASSERT_TRUE(disc_image_open(&img, path("game.cue"))) << img.error;
    // Track 1 fills LBA 0 to 19. Track 2's file starts at 20 and its INDEX 01 lies ten sectors in,
    // at 30. The inserted gap takes 50 to 54, so track 3 starts at 55 and the lead-out is 55 + 15
    // = 70. The last column is the LBA where the pregap begins, not its length.
    expect_tracks(img, 70, {{1, 0, 0, 0}, {2, 1, 30, 20}, {3, 1, 55, 50}});
    // For a cue the image path names the data file, not the sheet.
    EXPECT_EQ(img.image_path, path("data.bin"));
    EXPECT_EQ(raw_at(&img, 5), fixture_raw_sector(5, 5));
    EXPECT_EQ(user_at(&img, 5), fixture_user_data(5));
    EXPECT_EQ(raw_at(&img, 20), fixture_audio_sector(100));  // INDEX 00 area is in the file
    // The last sector of audio1.bin: 49 - 20 = 29, so its tag is 100 + 29. The next LBA already
    // belongs to the inserted gap.
    EXPECT_EQ(raw_at(&img, 49), fixture_audio_sector(129));
    EXPECT_EQ(raw_at(&img, 52), Bytes(2352, 0));             // inserted pregap
    EXPECT_EQ(user_at(&img, 52), Bytes(2048, 0));
    // 60 - 55 = 5 sectors into audio2.bin. The inserted gap must not count towards the file
    // position.
    EXPECT_EQ(raw_at(&img, 60), fixture_audio_sector(205));
    // The lead-out LBA is the first one that cannot be read.
    EXPECT_TRUE(raw_at(&img, 70).empty());
    EXPECT_FALSE(disc_image_read_raw_sector(&img, 5, nullptr));
    EXPECT_EQ(disc_image_track_start_lba(&img, 9), 0u);
}

TEST_F(DiscImageTest, SingleFileCueWithIndex00AndTwoSecondPregap) {
    Bytes bin = fixture_raw_track(0, 20, 0);
    Bytes audio = fixture_audio_track(40, 500);
    // The file holds 20 data sectors followed by 40 audio sectors, so file sector n from 20 on
    // carries tag 500 + n - 20.
    bin.insert(bin.end(), audio.begin(), audio.end());
    write_bytes(path("one.bin"), bin);
    write_text(path("one.cue"),
               "file one.bin binary\n track 01 mode2/2352\n  index 01 00:00:00\n"
               " track 02 audio\n  index 00 00:00:20\n  index 01 00:00:30\n"
               " track 03 audio\n  pregap 00:02:00\n  index 01 00:00:50\n");
    ASSERT_TRUE(disc_image_open(&img, path("one.cue"))) << img.error;
    // Track 3 begins 150 LBAs later than in the file.
    expect_tracks(img, 60 + 150, {{1, 0, 0, 0}, {2, 1, 30, 20}, {3, 1, 200, 50}});
    EXPECT_EQ(raw_at(&img, 49), fixture_audio_sector(529));
    EXPECT_EQ(raw_at(&img, 50), Bytes(2352, 0));
    EXPECT_EQ(raw_at(&img, 199), Bytes(2352, 0));
    // LBA 200 maps back to 200 - 150 = file sector 50, tag 530. This continues directly from tag
    // 529 at LBA 49, so the gap skips no audio.
    EXPECT_EQ(raw_at(&img, 200), fixture_audio_sector(530));
    EXPECT_EQ(raw_at(&img, 209), fixture_audio_sector(539));
}

TEST_F(DiscImageTest, PostgapInsertsZerosAfterTheTrackData) {
    write_bytes(path("p.bin"), fixture_raw_track(0, 30, 0));
    write_text(path("p.cue"),
               "FILE p.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nPOSTGAP 00:00:04\n"
               "TRACK 02 MODE2/2352\nINDEX 01 00:00:10\n");
    ASSERT_TRUE(disc_image_open(&img, path("p.cue"))) << img.error;
    // Track 2 begins at file sector 10, and the four postgap sectors move it to LBA 14. The
    // lead-out moves too, to 30 + 4 = 34. A track without a pregap reports its own start in the
    // last column.
    expect_tracks(img, 34, {{1, 0, 0, 0}, {2, 0, 14, 14}});
    EXPECT_EQ(raw_at(&img, 9), fixture_raw_sector(9, 9));
    // The postgap covers LBA 10 to 13, between the last sector of track 1 and the first of track
    // 2.
    EXPECT_EQ(raw_at(&img, 12), Bytes(2352, 0));
    EXPECT_EQ(raw_at(&img, 14), fixture_raw_sector(10, 10));
}

TEST_F(DiscImageTest, BareImagesAreToldApartByContent) {
    // Raw: sync pattern first; a trailing partial sector is not addressable.
    Bytes raw = fixture_raw_track(0, 3, 40);
    raw.resize(raw.size() + 100, 0xEE);
    write_bytes(path("game.BIN"), raw);
    ASSERT_TRUE(disc_image_open(&img, path("game.BIN"))) << img.error;
    expect_tracks(img, 3, {{1, 0, 0, 0}});
    ASSERT_EQ(img.files.size(), 1u);
    EXPECT_EQ(img.files[0].raw, 1);
    EXPECT_EQ(user_at(&img, 2), fixture_user_data(42));
    EXPECT_TRUE(raw_at(&img, 3).empty());

    // Cooked: user reads work, raw reads fail.
    Bytes cooked;
    // Four user data blocks of 2048 bytes without sync or header, 8192 bytes in all.
    for (u32 i = 0; i < 4; ++i) {
        Bytes u = fixture_user_data(60 + i);
        cooked.insert(cooked.end(), u.begin(), u.end());
    }
    write_bytes(path("game.iso"), cooked);
    ASSERT_TRUE(disc_image_open(&img, path("game.iso")));
    EXPECT_EQ(img.files[0].raw, 0);
    // 8192 / 2048 = 4 sectors. Counting in raw sectors of 2352 bytes would give only 3.
    EXPECT_EQ(disc_image_leadout_lba(&img), 4u);
    EXPECT_EQ(user_at(&img, 3), fixture_user_data(63));
    // A cooked file stores no header or parity, so the read is refused instead of returning a
    // partly filled sector.
    EXPECT_TRUE(raw_at(&img, 3).empty());

    // Two bytes: cooked with no sectors, one default track, every read fails.
    write_bytes(path("tiny.img"), {1, 2});
    ASSERT_TRUE(disc_image_open(&img, path("tiny.img")));
    // 2 / 2048 rounds down to no sectors, so the lead-out is 0 while track 1 is still listed.
    expect_tracks(img, 0, {{1, 0, 0, 0}});
    EXPECT_TRUE(user_at(&img, 0).empty());

    // Shorter than 12 bytes but a multiple of 2352 cannot happen; an empty file fails.
    write_bytes(path("empty.bin"), {});
    EXPECT_FALSE(disc_image_open(&img, path("empty.bin")));
    // tiny.img was open until now, so the failed open has to close it as well.
    EXPECT_FALSE(disc_image_is_open(&img));
}

TEST_F(DiscImageTest, RefusedImagesLeaveTheImageClosed) {
    write_bytes(path("d.bin"), fixture_raw_track(0, 4, 0));
    write_bytes(path("a.wav"), Bytes(4000, 1));
    // The rows cover payloads that are not BINARY, 2336-byte sectors, two sector sizes in one
    // file, an absent file and a track without a FILE. The last row has gaps too large for an LBA:
    // 9999999 minutes * 4500 frames is about 45 thousand million, well beyond 32 bits.
    const struct {
        const char* name;
        const char* cue;
    } cases[] = {
        {"wave.cue", "FILE d.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE a.wav WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"},
        {"mp3.cue", "FILE \"a.wav\" MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        {"m2336.cue", "FILE d.bin BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n"},
        {"mixed.cue", "FILE d.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\nTRACK 02 MODE2/2352\nINDEX 01 00:00:02\n"},
        {"missing.cue", "FILE nothere.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"},
        {"nofile.cue", "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"},
        {"huge.cue", "FILE d.bin BINARY\nTRACK 01 MODE2/2352\nPREGAP 9999999:00:00\nINDEX 01 00:00:00\n"
                     "TRACK 02 AUDIO\nPREGAP 99999:00:00\nINDEX 01 00:00:01\nTRACK 03 AUDIO\nPREGAP 99999:00:00\nINDEX 01 00:00:02\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(path(c.name), c.cue);
        // A good image is opened before each bad one, so the checks below fail if a refused open
        // leaves old files or tracks behind.
        ASSERT_TRUE(disc_image_open(&img, path("d.bin")));
        bool opened = disc_image_open(&img, path(c.name));
        if (std::string(c.name) == "huge.cue") {
            // Absurd gaps are either refused or kept inside the LBA range.
            if (opened) EXPECT_LE(disc_image_leadout_lba(&img), 0x7FFFFFFFu);
            continue;
        }
        EXPECT_FALSE(opened);
        EXPECT_FALSE(disc_image_is_open(&img));
        EXPECT_TRUE(img.files.empty());
        EXPECT_TRUE(img.tracks.empty());
        EXPECT_EQ(disc_image_leadout_lba(&img), 0u);
        EXPECT_FALSE(img.error.empty());
    }
    EXPECT_FALSE(disc_image_open(&img, path("does-not-exist.bin")));
    EXPECT_FALSE(disc_image_open(&img, dir));  // a folder
}

TEST_F(DiscImageTest, ChdPathsTakeTheChdRoute) {
    // The bytes are a proper raw track, which opens under a .bin name. The refusal therefore comes
    // from the extension, which counts in upper case too.
    write_bytes(path("GAME.CHD"), fixture_raw_track(0, 2, 0));
    EXPECT_FALSE(disc_image_open(&img, path("GAME.CHD")));  // not a CHD, whatever the route
    EXPECT_FALSE(img.error.empty());
    EXPECT_FALSE(disc_image_is_open(&img));
}

TEST_F(DiscImageTest, ProbeLayoutFollowsTheCueDeclaration) {
    write_bytes(path("r.bin"), fixture_raw_track(0, 2, 0));
    // 4096 zero bytes make two cooked sectors with no sync pattern at the start.
    Bytes cooked(4096, 0);
    write_bytes(path("c.iso"), cooked);
    write_text(path("cooked.cue"), "FILE r.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n");
    // One variable serves all the probes. The first has to set it to true and the second back to
    // false, so a probe must write its answer in both cases.
    bool raw = false;
    ASSERT_TRUE(disc_image_probe_layout(path("r.bin"), &raw));
    EXPECT_TRUE(raw);
    ASSERT_TRUE(disc_image_probe_layout(path("c.iso"), &raw));
    EXPECT_FALSE(raw);
    ASSERT_TRUE(disc_image_probe_layout(path("cooked.cue"), &raw));
    EXPECT_FALSE(raw);  // the declaration wins over the sync pattern
    // A null result pointer is refused even though the file itself can be probed.
    EXPECT_FALSE(disc_image_probe_layout(path("r.bin"), nullptr));
    EXPECT_FALSE(disc_image_probe_layout(path("none.cue"), &raw));
}
