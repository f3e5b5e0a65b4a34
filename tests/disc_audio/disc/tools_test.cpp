// Images written by Debian's genisoimage and by our mkdisc read back as
// isoinfo lists them; mkdisc's sectors carry valid EDC and ECC; disc_tool
// prints what the library sees.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "disc_audio/disc/cd_sector.h"
#include "disc_audio/disc/disc_image.h"
#include "disc_audio/disc/disc_inspect.h"
#include "tests/disc_audio/disc_fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// (folder path, name, extent, size, is folder)
using Listing = std::set<std::tuple<std::string, std::string, u32, u32, bool>>;

std::string run(const std::string& cmd, int* status = nullptr) { return run_shell_capture(cmd, status); }

// Each tool is built in a folder of its own name, so mkdisc is at tools/mkdisc/mkdisc below the
// binary folder.
std::string tool(const std::string& name) { return std::string(CORVANE_BINARY_DIR) + "/tools/" + name + "/" + name; }

// Parses isoinfo's long listing into a set, so the order of entries does not matter. A heading
// line sets the folder for the entries after it, and its last slash is not captured, which makes
// the root an empty path just as in walk(). Without extension flags isoinfo shows the plain
// ISO9660 names, the ones the library reads.
Listing isoinfo_listing(const std::string& iso) {
    Listing out;
    std::istringstream in(run("isoinfo -l -i '" + iso + "'"));
    static const std::regex head(R"(^Directory listing of (.*)/\s*$)");
    static const std::regex line(R"(^([d-])\S*\s+\d+\s+\d+\s+\d+\s+(\d+)\s+\w+\s+\d+\s+\d+\s+\[\s*(\d+)\s+\w+\]\s+(.*?)\s*$)");
    std::string l, folder;
    std::smatch m;
    while (std::getline(in, l)) {
        if (std::regex_match(l, m, head)) {
            folder = m[1];
            continue;
        }
        if (!std::regex_match(l, m, line)) continue;
        std::string name = m[4];
        if (name == "." || name == "..") continue;
        name = name.substr(0, name.find(';'));
        // The size comes before the extent on isoinfo's line, but the tuple holds the extent
        // first, hence group 3 before group 2.
        out.emplace(folder, name, (u32)std::stoul(m[3]), (u32)std::stoul(m[2]), m[1] == "d");
    }
    return out;
}

// Collects the tree through iso_read_directory by extent and size, without looking up paths. The
// depth limit ends the walk if a folder leads back to itself. The function returns void because
// ASSERT_LT needs that, and a failure leaves only the current call.
void walk(DiscImage* img, u32 lba, u32 size, const std::string& folder, Listing* out, int depth = 0) {
    ASSERT_LT(depth, 10);
    for (const IsoDirEntry& e : iso_read_directory(img, lba, size)) {
        out->emplace(folder, e.name, e.extent_lba, e.size, e.is_directory != 0);
        if (e.is_directory) walk(img, e.extent_lba, e.size, folder + "/" + e.name, out, depth + 1);
    }
}

Listing library_listing(DiscImage* img) {
    Listing out;
    walk(img, img->root_directory_lba, img->root_directory_size, "", &out);
    return out;
}

// Lays out files at the sizes where extents tend to go wrong: empty, exactly one sector, and
// 123,457 bytes, which is 60 sectors and 577 bytes more. Nested folders test the recursion.
void make_tree(const std::string& root) {
    fs::create_directories(root + "/DATA/DEEP/DEEPER");
    fs::create_directories(root + "/MANY");
    write_text(root + "/SYSTEM.CNF", "BOOT = cdrom:\\SLES_123.45;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n");
    Bytes exe(123457);
    // MkdiscWritesAValidImageWithAnAudioTrack checks the same formula on the file it reads back,
    // so the two must change together.
    for (size_t i = 0; i < exe.size(); ++i) exe[i] = (u8)(i * 31 + 7);
    write_bytes(root + "/SLES_123.45", exe);
    write_bytes(root + "/DATA/EMPTY.BIN", {});
    write_bytes(root + "/DATA/ONE.BIN", Bytes(2048, 0x11));
    write_text(root + "/DATA/DEEP/DEEPER/LEAF.TXT", "leaf");
    // Enough entries that the folder's records span several sectors.
    for (int i = 0; i < 150; ++i) write_text(root + "/MANY/F" + std::to_string(1000 + i) + ".DAT", std::to_string(i));
}

// Builds a new source tree for each test, so a test may change files in it. The tests run
// genisoimage, isoinfo, cmp and sha256sum through the shell besides the project's own tools, so
// those must be installed.
class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test_temp_dir("tools");
        src = dir + "/src";
        make_tree(src);
    }
    std::string dir, src;
    DiscImage img;
};

}  // namespace

TEST_F(ToolsTest, GenisoimageListingMatchesIsoinfo) {
    // The second run adds Rock Ridge and Joliet names. The library must still list the plain names
    // of the primary volume, as isoinfo does without flags.
    for (const char* flags : {"", "-R -J"}) {
        SCOPED_TRACE(flags);
        std::string iso = dir + "/g.iso";
        int st = 0;
        std::string out = run(std::string("genisoimage -quiet ") + flags + " -V GENVOL -o '" + iso + "' '" + src + "'", &st);
        ASSERT_EQ(st, 0) << out;
        Listing expected = isoinfo_listing(iso);
        // The tree has more than 150 entries, so a parser that no longer understands isoinfo's
        // output is caught here and not mistaken for a fault in the library.
        ASSERT_GT(expected.size(), 150u);
        ASSERT_TRUE(disc_image_open(&img, iso)) << img.error;
        EXPECT_EQ(img.volume_id, "GENVOL");
        EXPECT_EQ(library_listing(&img), expected);
        IsoDirEntry e;
        ASSERT_TRUE(disc_image_find_file(&img, "DATA/ONE.BIN", &e));
        EXPECT_EQ(e.size, 2048u);
        Bytes buf(4096);
        ASSERT_EQ(disc_image_read_file(&img, "DATA/ONE.BIN", buf.data(), buf.size()), 2048u);
        EXPECT_EQ(buf[2047], 0x11);
    }
}

TEST_F(ToolsTest, MkdiscWritesAValidImageWithAnAudioTrack) {
    // Ten full audio sectors and 100 bytes more, so the tool has to write an eleventh sector and
    // pad it.
    Bytes pcm(2352 * 10 + 100);
    // Mixing in the higher bits keeps the pattern from repeating every 256 bytes, so audio shifted
    // by such a step would be noticed.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = (u8)(i ^ (i >> 8));
    write_bytes(dir + "/music.raw", pcm);
    // The output gets a folder of its own, so the search for leftover .tmp files sees nothing but
    // what mkdisc wrote.
    fs::create_directories(dir + "/out");
    std::string cue = dir + "/out/game.cue";
    int st = 0;
    std::string out = run(tool("mkdisc") + " --volume-id MKVOL --audio '" + dir + "/music.raw' '" + src + "' '" + cue + "'", &st);
    ASSERT_EQ(st, 0) << out;
    for (const auto& e : fs::directory_iterator(dir + "/out")) EXPECT_NE(e.path().extension(), ".tmp");

    ASSERT_TRUE(disc_image_open(&img, cue)) << img.error;
    EXPECT_EQ(img.volume_id, "MKVOL");
    ASSERT_EQ(disc_image_track_count(&img), 2u);
    const u32 data_sectors = img.files[0].sector_count;
    // The pregap starts right where the data track ends, and the track itself two seconds later,
    // at 75 sectors a second. The lead-out adds the 11 audio sectors.
    EXPECT_EQ(disc_image_track_pregap(&img, 2), data_sectors);
    EXPECT_EQ(disc_image_track_start_lba(&img, 2), data_sectors + 150);
    EXPECT_EQ(disc_image_track_is_audio(&img, 2), 1u);
    EXPECT_EQ(disc_image_leadout_lba(&img), data_sectors + 150 + 11);

    // Every data sector is Mode 2 Form 1 with a correct header, EDC and ECC.
    Bytes raw(2352), again(2352);
    for (u32 lba = 0; lba < data_sectors; ++lba) {
        ASSERT_TRUE(disc_image_read_raw_sector(&img, lba, raw.data()));
        // Rebuilds the sector from its own subheader at byte 16 and user data at byte 24, then
        // compares all 2352 bytes. A wrong address, EDC or ECC written by the tool shows up as a
        // difference, even though the user data comes from the tool itself.
        cd_sector_build_mode2_form1(again.data(), lba, raw.data() + 16, raw.data() + 24);
        ASSERT_EQ(raw, again) << "sector " << lba;
        ASSERT_EQ(raw[15], 2);
    }
    // The audio samples follow the two-second pregap, zero-padded.
    ASSERT_TRUE(disc_image_read_raw_sector(&img, data_sectors + 150 + 10, raw.data()));
    EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + 100, pcm.begin() + 2352 * 10));
    EXPECT_EQ(raw[100], 0);

    // The file system reads back as isoinfo sees the cooked track.
    Bytes cooked;
    for (u32 lba = 0; lba < data_sectors; ++lba) {
        // A user sector fills just the first 2048 bytes of the larger buffer, so only those are
        // copied on. The result is a plain image that isoinfo can read.
        ASSERT_TRUE(disc_image_read_user_sector(&img, lba, raw.data()));
        cooked.insert(cooked.end(), raw.begin(), raw.begin() + 2048);
    }
    write_bytes(dir + "/cooked.iso", cooked);
    Listing expected = isoinfo_listing(dir + "/cooked.iso");
    ASSERT_GT(expected.size(), 150u);
    EXPECT_EQ(library_listing(&img), expected);
    Bytes exe(200000);
    // The buffer is bigger than the file, so the returned count shows the true file size and not
    // the capacity.
    ASSERT_EQ(disc_image_read_file(&img, "SLES_123.45", exe.data(), exe.size()), 123457u);
    for (size_t i = 0; i < 123457; ++i) ASSERT_EQ(exe[i], (u8)(i * 31 + 7)) << i;

    // Same input, same bytes.
    std::string cue2 = dir + "/out/again.cue";
    run(tool("mkdisc") + " --volume-id MKVOL --audio '" + dir + "/music.raw' '" + src + "' '" + cue2 + "'");
    // Only the bin files are compared. A failed second run is caught here too, since cmp then has
    // no matching file and prints no "same".
    EXPECT_EQ(run("cmp '" + dir + "/out/game.bin' '" + dir + "/out/again.bin' && echo same"), "same\n");
}

TEST_F(ToolsTest, MkdiscRefusesBadInput) {
    int st = 0;
    run(tool("mkdisc") + " '" + dir + "/nothere' '" + dir + "/x.cue'", &st);
    EXPECT_NE(st, 0);
    EXPECT_FALSE(fs::exists(dir + "/x.bin"));
    // A lower-case name with a space has no place in a plain ISO9660 folder. The tool must refuse
    // it by name, so the user knows which file to rename, and leave neither finished nor temporary
    // output behind.
    write_text(src + "/bad name.txt", "x");
    std::string out = run(tool("mkdisc") + " '" + src + "' '" + dir + "/y.cue'", &st);
    EXPECT_NE(st, 0);
    EXPECT_NE(out.find("bad name.txt"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir + "/y.bin"));
    EXPECT_FALSE(fs::exists(dir + "/y.bin.tmp"));
    EXPECT_FALSE(fs::exists(dir + "/y.cue"));
}

TEST_F(ToolsTest, MkdiscWritesXaFilesFromWholeMode2Sectors) {
    // DATA/ONE.BIN becomes two sectors: one Form 2 body, one Form 1 body.
    Bytes bodies(2 * 2336);
    // The third subheader byte decides the form: 0x64 has the Form 2 bit 0x20 set and 0x08 does
    // not.
    const u8 form2[4] = {1, 2, 0x64, 0x05}, form1[4] = {1, 2, 0x08, 0x00};
    for (int i = 0; i < 2; ++i) {
        u8* body = bodies.data() + 2336 * i;
        std::memcpy(body, i == 0 ? form2 : form1, 4);
        // A body starts with its four subheader bytes stored twice, so the data begins at byte 8.
        // The 2336 bytes are a 2352-byte sector without its 12 sync and 4 header bytes.
        std::memcpy(body + 4, i == 0 ? form2 : form1, 4);
        for (int k = 8; k < 2336; ++k) body[k] = (u8)(k * 7 + i);
    }
    write_bytes(src + "/DATA/ONE.BIN", bodies);
    const std::string cue = dir + "/xa.cue";
    int st = 0;
    // The name is given in lower case, so --xa must match files without regard to case.
    const std::string out = run(tool("mkdisc") + " --xa data/one.bin '" + src + "' '" + cue + "'", &st);
    ASSERT_EQ(st, 0) << out;
    ASSERT_TRUE(disc_image_open(&img, cue));
    IsoDirEntry entry;
    ASSERT_TRUE(disc_image_find_file(&img, "DATA/ONE.BIN", &entry));
    // The directory counts 2048 bytes for each sector, whatever its form. The source file's own
    // 4,672 bytes would suggest three sectors instead of two.
    EXPECT_EQ(entry.size, 2u * 2048);
    Bytes want(2352), raw(2352);
    cd_sector_build_mode2_form2(want.data(), entry.extent_lba, form2, bodies.data() + 8);
    ASSERT_TRUE(disc_image_read_raw_sector(&img, entry.extent_lba, raw.data()));
    EXPECT_EQ(raw, want) << "the Form 2 sector";
    // The expected sector is built from the subheader and the user data alone. The filler at the
    // end of the body must therefore be replaced by real EDC and ECC, not copied to the disc.
    cd_sector_build_mode2_form1(want.data(), entry.extent_lba + 1, form1, bodies.data() + 2336 + 8);
    ASSERT_TRUE(disc_image_read_raw_sector(&img, entry.extent_lba + 1, raw.data()));
    EXPECT_EQ(raw, want) << "the Form 1 sector";
    u8 next[2048];
    // The last file of the MANY folder shows whether the two-sector extent was counted properly
    // when later files were placed.
    ASSERT_EQ(disc_image_read_file(&img, "MANY/F1149.DAT", next, sizeof next), 3u);
    EXPECT_EQ(std::string((const char*)next, 3), "149") << "the files after it stay in place";

    struct Bad {
        const char* what;
        const char* name;
        size_t size;
        const char* message;
    };
    // 2337 is one byte over a whole body. The other two rows use a valid size, so the only thing
    // wrong with them is the name.
    const Bad bad[] = {
        {"not whole sectors", "data/one.bin", 2337, "not whole 2336-byte Mode 2 sectors"},
        {"no such file", "data/two.bin", 2336, "--xa names no file in the folder: data/two.bin"},
        {"a folder", "data", 2336, "--xa names no file in the folder: data"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        write_bytes(src + "/DATA/ONE.BIN", Bytes(b.size, 0));
        const std::string text = run(tool("mkdisc") + " --xa " + b.name + " '" + src + "' '" + dir + "/z.cue'", &st);
        EXPECT_NE(st, 0);
        EXPECT_NE(text.find(b.message), std::string::npos) << text;
        // Bad --xa arguments must be found before any output is left on disk, and this holds for
        // both the bin and the cue.
        EXPECT_FALSE(fs::exists(dir + "/z.bin"));
        EXPECT_FALSE(fs::exists(dir + "/z.cue"));
    }
}

TEST_F(ToolsTest, DiscToolPrintsTocListingInspectionAndDigest) {
    std::string cue = dir + "/d.cue";
    write_bytes(dir + "/music.raw", Bytes(2352 * 3, 5));
    int st = 0;
    run(tool("mkdisc") + " --audio '" + dir + "/music.raw' '" + src + "' '" + cue + "'", &st);
    ASSERT_EQ(st, 0);
    ASSERT_TRUE(disc_image_open(&img, cue));
    const u32 n = img.files[0].sector_count;
    // Three audio sectors follow the 150 of the pregap, hence a lead-out of n + 153. As in the
    // library, the pregap column is the LBA where it starts.
    EXPECT_EQ(run(tool("disc_tool") + " toc '" + cue + "'"),
              "tracks 2\nleadout " + std::to_string(n + 153) + "\ntrack 1 data start 0 pregap 0\ntrack 2 audio start " +
                  std::to_string(n + 150) + " pregap " + std::to_string(n) + "\n");

    std::string ls = run(tool("disc_tool") + " ls '" + cue + "' DATA/DEEP");
    EXPECT_EQ(ls.substr(0, 2), "d ");
    EXPECT_NE(ls.find(" DEEPER\n"), std::string::npos) << ls;
    EXPECT_NE(run(tool("disc_tool") + " ls '" + cue + "' /").find(" SYSTEM.CNF\n"), std::string::npos);
    run(tool("disc_tool") + " ls '" + cue + "' NOPE", &st);
    EXPECT_NE(st, 0);

    std::string inspect = run(tool("disc_tool") + " inspect '" + cue + "'");
    // The serial comes from the SLES_123.45 boot line in the tree's SYSTEM.CNF, and the region
    // from its prefix.
    EXPECT_NE(inspect.find("serial=SLES-12345\nregion=PAL\n"), std::string::npos) << inspect;
    EXPECT_NE(inspect.find("tracks=2\n"), std::string::npos);

    // The digest covers every raw sector, gaps included.
    std::string expected_hash;
    {
        Bytes all, s(2352);
        // Running up to the lead-out takes in the 150 pregap sectors between the two tracks, so
        // the digest depends on them as well.
        for (u32 lba = 0; lba < disc_image_leadout_lba(&img); ++lba) {
            ASSERT_TRUE(disc_image_read_raw_sector(&img, lba, s.data()));
            all.insert(all.end(), s.begin(), s.end());
        }
        write_bytes(dir + "/all.raw", all);
        // sha256sum prints the file name after the digest, so only the 64 hex digits are kept.
        expected_hash = run("sha256sum '" + dir + "/all.raw'").substr(0, 64);
    }
    EXPECT_EQ(run(tool("disc_tool") + " sha256 '" + cue + "'"), expected_hash + "\n");

    // Cooked images have no raw sectors; missing images fail clearly.
    write_bytes(dir + "/c.iso", Bytes(2048 * 20, 0));
    // A cooked image must be refused with the reason, since a digest of made-up raw sectors would
    // look like a real one.
    std::string err = run(tool("disc_tool") + " sha256 '" + dir + "/c.iso'", &st);
    EXPECT_NE(st, 0);
    EXPECT_NE(err.find("cooked"), std::string::npos) << err;
    err = run(tool("disc_tool") + " toc '" + dir + "/none.cue'", &st);
    EXPECT_NE(st, 0);
    EXPECT_NE(err.find("disc_tool: cannot open"), std::string::npos) << err;
}
