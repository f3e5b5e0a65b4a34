// Cue parsing and the choice of what to mount, with the user's warnings.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "disc_audio/disc/cue_sheet.h"
#include "disc_audio/disc/disc_image.h"
#include "disc_audio/disc/disc_mount.h"
#include "disc_audio/disc/disc_paths.h"
#include "tests/disc_audio/disc_fixtures.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Writes small cue sheets and payload files into a temporary folder and checks three layers on top
// of them: the parsed sheet, the plan for what to mount with its exact warning text, and the
// opened image with its track lookups and sector reads. The tests work through the folder path
// held by the fixture. Payloads are written before the sheet is parsed or resolved, because the
// results depend on which files exist at that moment.
class CueTest : public ::testing::Test {
protected:
    void SetUp() override { dir = test_temp_dir("cue"); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // 2352 * 2 = 4704 zero bytes: two whole raw sectors, but without a sync pattern, so only the
    // cue says what they hold.
    void touch(const std::string& name) { write_bytes(path(name), Bytes(2352 * 2, 0)); }
    // Each call overwrites the same t.cue. The returned sheet is a value of its own, so a test can
    // assign a new one to the same variable.
    CueSheet parse(const std::string& text) {
        write_text(path("t.cue"), text);
        return cue_parse(path("t.cue"));
    }
    std::string dir;
};

}  // namespace

TEST_F(CueTest, ParsesTracksCaseInsensitively) {
    touch("a.bin");
    // One sheet mixes both cases, CRLF line ends, a quoted name and a REM line. In track 3 an
    // INDEX 05 comes before INDEX 01 and must not be taken as the start.
    CueSheet s = parse(
        "REM COMMENT\r\nfile \"a.bin\" binary\r\n  track 01 mode2/2352\r\n    index 01 00:00:00\r\n"
        "  TRACK 02 AUDIO\r\n    PREGAP 00:02:00\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:02:00\r\n"
        "  TRACK 03 MODE1/2048\r\n    INDEX 05 00:00:01\r\n    INDEX 01 01:00:00\r\n    POSTGAP 00:00:03\r\n");
    ASSERT_EQ(s.ok, 1);
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].name, "a.bin");
    EXPECT_EQ(s.files[0].binary, 1);
    EXPECT_EQ(s.files[0].exists, 1);
    ASSERT_EQ(s.tracks.size(), 3u);
    EXPECT_EQ(s.tracks[0].sector_size, 2352u);
    EXPECT_EQ(s.tracks[1].audio, 1);
    // Positions are minutes:seconds:frames with 75 frames a second, so 00:02:00 is 2 * 75 = 150
    // sectors.
    EXPECT_EQ(s.tracks[1].pregap, 150u);
    EXPECT_EQ(s.tracks[1].has_index0, 1);
    EXPECT_EQ(s.tracks[1].index0, 0u);
    EXPECT_EQ(s.tracks[1].index1, 150u);
    EXPECT_EQ(s.tracks[2].sector_size, 2048u);
    // One minute is 60 * 75 = 4500 sectors. a.bin holds far less, which shows that parsing does
    // not check positions against the file size.
    EXPECT_EQ(s.tracks[2].index1, 4500u);
    EXPECT_EQ(s.tracks[2].postgap, 3u);
    // The answer is an index into files, not a track number.
    EXPECT_EQ(cue_first_data_file(s), 0u);
}

TEST_F(CueTest, OddLinesFollowTheParserRules) {
    touch("a.bin");
    // A TITLE containing "file" is a FILE line: unclosed quote, nothing
    // appended, but the waiting TRACK is dropped, so its INDEX 01 is ignored.
    CueSheet s = parse("FILE a.bin BINARY\nTRACK 01 MODE2/2352\nTITLE \"Profile\"\nINDEX 01 00:00:00\n");
    EXPECT_EQ(s.files.size(), 1u);
    EXPECT_TRUE(s.tracks.empty());
    // POSTGAP before the track's INDEX 01 applies to nothing; INDEX before
    // any TRACK and before any FILE is ignored.
    s = parse("INDEX 01 00:00:00\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE a.bin BINARY\nTRACK 02 AUDIO\n"
              "POSTGAP 00:00:02\nINDEX 01 00:00:01\n");
    ASSERT_EQ(s.tracks.size(), 1u);
    // The number is the one written in the sheet. Track 01 came before any FILE and was dropped,
    // but the survivor is not renumbered.
    EXPECT_EQ(s.tracks[0].number, 2u);
    EXPECT_EQ(s.tracks[0].postgap, 0u);
    // Negative positions are nonsense and ignored.
    s = parse("FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 -1:00:00\n");
    EXPECT_TRUE(s.tracks.empty());
    // Missing type word: appended, not binary.
    s = parse("FILE a.bin\n");
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].binary, 0);
    EXPECT_EQ(cue_parse(path("absent.cue")).ok, 0);
    // A folder has to fail like an absent file, even though some platforms let a folder be opened
    // for reading.
    EXPECT_EQ(cue_parse(dir).ok, 0);
}

TEST_F(CueTest, FileNamesResolveWithBackslashesAndOtherCase) {
    fs::create_directories(path("Sub"));
    write_bytes(path("Sub/Track01.BIN"), Bytes(10));
    EXPECT_EQ(cue_resolve_file_path("Sub\\Track01.BIN", dir), path("Sub/Track01.BIN"));
    // The result carries the spelling found on disk, not the one in the request.
    EXPECT_EQ(cue_resolve_file_path("Sub/track01.bin", dir), path("Sub/Track01.BIN"));
    // Without a match the joined path comes back as asked, so the caller still has a name to
    // report.
    EXPECT_EQ(cue_resolve_file_path("Sub/none.bin", dir), path("Sub/none.bin"));
    // An absolute name ignores the base folder.
    EXPECT_EQ(cue_resolve_file_path(path("Sub/Track01.BIN"), "/elsewhere"), path("Sub/Track01.BIN"));
}

TEST_F(CueTest, BareBinIsRedirectedToTheCueThatDescribesIt) {
    for (const char* n : {"game.bin", "t2.bin", "t3.bin", "t4.bin"}) touch(n);
    write_text(path("game.cue"),
               "FILE game.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
               "FILE t2.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
               "FILE t3.bin BINARY\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n"
               "FILE t4.bin BINARY\nTRACK 04 AUDIO\nINDEX 01 00:00:00\n");
    DiscMountPlan p = cue_resolve_mount_path(path("game.bin"));
    // The cue becomes the thing to mount, while data_path keeps naming the file with the data
    // track.
    EXPECT_EQ(p.mount_path, path("game.cue"));
    EXPECT_EQ(p.data_path, path("game.bin"));
    EXPECT_EQ(p.is_cue, 1);
    EXPECT_EQ(p.redirected, 1);
    EXPECT_EQ(p.warning,
              "Mounting \"game.cue\" instead of \"game.bin\" so the disc's 4 tracks (including CD audio) are available.");
    // A cue with another name in the same folder is found too; one track: no warning.
    touch("solo.bin");
    // other.cue does not share the stem of solo.bin, so the match has to come from its FILE line.
    // game.cue is in the same folder but does not name solo.bin and must be passed over.
    write_text(path("other.cue"), "FILE solo.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    p = cue_resolve_mount_path(path("solo.bin"));
    EXPECT_EQ(p.mount_path, path("other.cue"));
    EXPECT_EQ(p.redirected, 1);
    EXPECT_TRUE(p.warning.empty());
    // Nothing describes it: the plan stays.
    touch("lonely.img");
    p = cue_resolve_mount_path(path("lonely.img"));
    EXPECT_EQ(p.mount_path, path("lonely.img"));
    // Summing the flags makes the check fail if one of them is set.
    EXPECT_EQ(p.is_cue + p.redirected + p.fallback, 0);
}

TEST_F(CueTest, BrokenCueSheetsFallBackOrExplain) {
    touch("d.bin");
    // The second file is neither BINARY nor present, but the first is usable. The plan therefore
    // gives up the cue and mounts d.bin alone, which costs the audio track.
    write_text(path("wave.cue"),
               "FILE d.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE m.wav WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    DiscMountPlan p = cue_resolve_mount_path(path("wave.cue"));
    EXPECT_EQ(p.mount_path, path("d.bin"));
    EXPECT_EQ(p.data_path, path("d.bin"));
    EXPECT_EQ(p.fallback, 1);
    EXPECT_EQ(p.is_cue, 0);
    EXPECT_EQ(p.warning,
              "The cue sheet \"wave.cue\" does not resolve to a usable BINARY payload; falling back to \"d.bin\". "
              "CD audio tracks described by the cue will not be available.");

    // Same-stem payload beside a cue whose FILE is missing.
    touch("x.iso");
    write_text(path("x.cue"), "FILE gone.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    p = cue_resolve_mount_path(path("x.cue"));
    EXPECT_EQ(p.mount_path, path("x.iso"));
    EXPECT_EQ(p.fallback, 1);

    // Sheets that leave nothing to mount. The warning has to give the specific reason, and for
    // two.cue it lists both missing files in sheet order.
    const struct {
        const char* name;
        const char* text;  // nullptr: the cue does not exist
        const char* warning;
    } cases[] = {
        {"two.cue", "FILE \"a b.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE c.bin BINARY\n",
         "The cue sheet \"two.cue\" references files that are not next to it: \"a b.bin\", \"c.bin\"."},
        {"mp3.cue", "FILE song.mp3 MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         "The cue sheet \"mp3.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector "
         "geometry and cannot be mounted."},
        {"empty.cue", "REM nothing\n", "The cue sheet \"empty.cue\" names no FILE."},
        {"absent.cue", nullptr, "The cue sheet \"absent.cue\" could not be read."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text) write_text(path(c.name), c.text);
        p = cue_resolve_mount_path(path(c.name));
        // d.bin and x.iso are still in the folder, but these sheets neither name them nor share
        // their stem. The plan keeps the path it was given.
        EXPECT_EQ(p.mount_path, path(c.name));
        EXPECT_EQ(p.fallback, 0);
        EXPECT_EQ(p.warning, c.warning);
    }
}

// A CD holds at most 99 tracks: a sheet with more tracks or FILE lines is
// refused with the reason, and reading it stops at the limit (a sheet of
// 19,000 FILE lines once opened 19,000 streams).
TEST_F(CueTest, ACdHoldsAtMost99TracksAndFiles) {
    // 100 sectors, numbered 0 to 99, leave exactly one sector for track 99, which starts at sector
    // 99.
    write_bytes(path("a.bin"), Bytes(2352 * 100, 0));
    auto tracks = [](int n) {
        std::string text = "FILE a.bin BINARY\n";
        for (int i = 1; i <= n; ++i) {
            char line[64];
            // Track i starts at sector i, so the expected LBA equals the track number. For i = 80
            // the text is 00:01:05, which is 75 + 5 = 80.
            std::snprintf(line, sizeof line, "TRACK %02d AUDIO\nINDEX 01 00:%02d:%02d\n", i, i / 75, i % 75);
            text += line;
        }
        return text;
    };
    write_text(path("99.cue"), tracks(99));
    DiscImage img;
    ASSERT_TRUE(disc_image_open(&img, path("99.cue"))) << img.error;
    EXPECT_EQ(disc_image_track_count(&img), 99u);
    EXPECT_EQ(disc_image_track_start_lba(&img, 99), 99u);
    EXPECT_EQ(disc_image_track_start_lba(&img, 42), 42u);
    // No track has this number, and the lookup answers 0.
    EXPECT_EQ(disc_image_track_start_lba(&img, 100), 0u);

    write_text(path("100.cue"), tracks(100));
    CueSheet s = cue_parse(path("100.cue"));
    // The tracks read before the limit stay in the sheet, so a caller has to look at error and not
    // judge by the count.
    EXPECT_EQ(s.tracks.size(), 99u);
    EXPECT_EQ(s.error, "more than 99 tracks (a CD holds at most 99)");
    EXPECT_FALSE(cue_all_files_usable(s));
    // img still holds 99.cue here, so this also opens over an image that is already open.
    EXPECT_FALSE(disc_image_open(&img, path("100.cue")));
    EXPECT_EQ(img.error, "cue sheet " + path("100.cue") + " has more than 99 tracks (a CD holds at most 99)");
    EXPECT_EQ(cue_resolve_mount_path(path("100.cue")).is_cue, 0);

    std::string files;
    for (int i = 0; i < 19000; ++i) files += "FILE a.bin BINARY\n";
    write_text(path("files.cue"), files);
    s = cue_parse(path("files.cue"));
    // The FILE line that crosses the limit is itself appended before reading stops. The list
    // therefore ends at 100, unlike the track list, which ends at 99.
    EXPECT_EQ(s.files.size(), 100u);
    EXPECT_EQ(s.error, "more than 99 FILE lines");
    EXPECT_FALSE(disc_image_open(&img, path("files.cue")));
    EXPECT_EQ(img.error, "cue sheet " + path("files.cue") + " has more than 99 FILE lines");
    disc_image_destroy(&img);
}

// FILE lines naming one file share one open stream: a sheet costs a
// descriptor and a buffer per distinct file, and reads that alternate
// between the lines still land on the right sectors.
TEST_F(CueTest, FileLinesNamingOneFileShareItsStream) {
    // The second argument is the sector count and the third the tag of the first sector, so a.bin
    // holds tags 10 to 13 and b.bin 20 and 21.
    write_bytes(path("a.bin"), fixture_raw_track(0, 4, 10));
    write_bytes(path("b.bin"), fixture_raw_track(0, 2, 20));
    write_text(path("share.cue"),
               "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
               "FILE b.bin BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n"
               "FILE A.BIN BINARY\nTRACK 03 MODE2/2352\nINDEX 01 00:00:02\n");
    DiscImage img;
    ASSERT_TRUE(disc_image_open(&img, path("share.cue"))) << img.error;
    ASSERT_EQ(img.files.size(), 3u);
    // The third line spells the name A.BIN. Sharing has to go by the file it resolves to, not by
    // the text in the sheet.
    EXPECT_EQ(img.files[0].stream, img.files[2].stream);
    EXPECT_NE(img.files[0].stream, img.files[1].stream);
    // The two FILE entries are the only owners, so the stream closes once both are gone.
    EXPECT_EQ(img.files[0].stream.use_count(), 2);
    // a.bin and b.bin take 4 + 2 = 6 sectors, so the third entry begins at LBA 6 and its INDEX 01,
    // two sectors in, is at LBA 8.
    EXPECT_EQ(disc_image_track_start_lba(&img, 3), 8u);
    // LBA -> tag: a.bin 0..3 -> 10..13, b.bin 4..5 -> 20..21, a.bin again 6..9 -> 10..13.
    const u32 order[][2] = {{3, 13}, {6, 10}, {4, 20}, {7, 11}, {0, 10}, {9, 13}, {5, 21}, {8, 12}};
    // LBA 3 and then LBA 6 are sectors 3 and 0 of the same stream. Each read has to set its own
    // position and cannot rely on where the previous one stopped.
    for (const auto& [lba, tag] : order) {
        Bytes user(2048);
        ASSERT_TRUE(disc_image_read_user_sector(&img, lba, user.data())) << lba;
        EXPECT_EQ(user, fixture_user_data(tag)) << "LBA " << lba;
    }
    disc_image_destroy(&img);
}

// Track lookups answer the first track of a number, also for numbers a
// cue may write outside 1..99.
TEST_F(CueTest, TrackLookupsFindTheFirstOfANumber) {
    write_bytes(path("a.bin"), Bytes(2352 * 10, 0));
    write_text(path("n.cue"),
               "FILE a.bin BINARY\nTRACK 03 AUDIO\nINDEX 01 00:00:01\nTRACK 03 AUDIO\nINDEX 01 00:00:02\n"
               "TRACK 150 AUDIO\nINDEX 01 00:00:03\nTRACK 01 MODE2/2352\nINDEX 01 00:00:04\n");
    DiscImage img;
    ASSERT_TRUE(disc_image_open(&img, path("n.cue"))) << img.error;
    // Pairs of track number and start LBA. Track 3 appears twice and the first one, at sector 1,
    // wins. Numbers without a track answer 0, which is also a valid start LBA.
    const u32 want[][2] = {{3, 1}, {150, 3}, {1, 4}, {2, 0}, {0, 0}, {99, 0}};
    for (const auto& w : want) EXPECT_EQ(disc_image_track_start_lba(&img, w[0]), w[1]) << w[0];
    EXPECT_EQ(disc_image_track_is_audio(&img, 1), 0u);
    EXPECT_EQ(disc_image_track_is_audio(&img, 3), 1u);
    disc_image_close(&img);
    // Closing has to clear the lookup as well, or track 3 would still answer 1.
    EXPECT_EQ(disc_image_track_start_lba(&img, 3), 0u);
    disc_image_destroy(&img);
}

TEST_F(CueTest, PathHelpers) {
    EXPECT_TRUE(path_has_extension("/a/GAME.Cue", ".cue"));
    // Only the last extension counts.
    EXPECT_FALSE(path_has_extension("/a/game.cue.bak", ".cue"));
    // The name "cue" has no dot, so it has no extension even though the letters match.
    EXPECT_FALSE(path_has_extension("/a/cue", ".cue"));
    EXPECT_EQ(path_file_name("/a/b/c.bin"), "c.bin");
    EXPECT_TRUE(fs::path(path_make_absolute("rel/x.bin")).is_absolute());
    touch("same.bin");
    EXPECT_TRUE(paths_same_file(path("same.bin"), dir + "/./same.bin"));
    // Neither path exists, so the file system cannot identify them and the comparison has to rest
    // on the normalized text.
    EXPECT_TRUE(paths_same_file("/no/such/../file", "/no/file"));
    EXPECT_FALSE(paths_same_file(path("same.bin"), path("other.bin")));
}
