// ISO9660 lookups: volume id, directories, files, and malformed images.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "disc_audio/disc/disc_image.h"
#include "tests/disc_audio/disc_fixtures.h"
#include "tests/support/test_paths.h"

namespace {

// ISO9660 stores such numbers twice, low byte first and then high byte first, filling eight bytes
// at p. For 2048 that is 00 08 00 00 followed by 00 00 08 00.
void put_both32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = (u8)(v >> (8 * i));
        p[7 - i] = (u8)(v >> (8 * i));
    }
}

// Flattens entries to plain strings in the order they were listed, with a slash after folders, so
// one comparison checks name, kind and order.
std::vector<std::string> names(const std::vector<IsoDirEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name + (e.is_directory ? "/" : ""));
    return out;
}

// Holds a fresh copy of the fixture image for each test to damage. Several tests open one image
// after another into the same img without closing it, so they also depend on disc_image_open
// replacing what the former one left there.
class IsoTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test_temp_dir("iso");
        fx = fixture_iso("BOOT = cdrom:\\SLUS_012.34;1\r\n");
    }
    bool open_cooked(const Bytes& bytes) {
        write_bytes(dir + "/t.iso", bytes);
        return disc_image_open(&img, dir + "/t.iso");
    }
    std::string dir;
    IsoFixture fx;
    DiscImage img;
};

}  // namespace

TEST_F(IsoTest, ReadsTreeFromCookedAndRawImages) {
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw" : "cooked");
        // Both layouts are written under the same name, so the extension gives no hint and the
        // sector size has to be worked out from the content.
        write_bytes(dir + "/t.bin", raw ? fixture_cooked_to_raw(fx.image) : fx.image);
        ASSERT_TRUE(disc_image_open(&img, dir + "/t.bin"));
        EXPECT_EQ(img.volume_id, "MYDISC");
        EXPECT_EQ(img.root_directory_lba, fx.root_lba);
        EXPECT_EQ(img.root_directory_size, 2048u);
        // The packed form keeps the LBA in the low 32 bits and the size in bytes in the high 32
        // bits.
        EXPECT_EQ(disc_image_root_directory(&img), (u64)fx.root_lba | (2048ull << 32));
        // The records for the folder itself and its parent are left out, and the version suffix
        // stored on disc as SYSTEM.CNF;1 is cut off.
        EXPECT_EQ(names(disc_image_list_directory(&img, "")), (std::vector<std::string>{"DIR/", "SYSTEM.CNF"}));
        EXPECT_EQ(names(disc_image_list_directory(&img, "dir")), (std::vector<std::string>{"FILE.EXE", "SUB/"}));
        // Listing a file as if it were a folder gives nothing, rather than its content parsed as
        // records.
        EXPECT_TRUE(disc_image_list_directory(&img, "SYSTEM.CNF").empty());

        IsoDirEntry e;
        ASSERT_TRUE(disc_image_find_file(&img, "system.cnf", &e));
        EXPECT_EQ(e.extent_lba, fx.cnf_lba);
        // Lookup ignores case and takes a backslash as a separator, the form used in boot lines.
        ASSERT_TRUE(disc_image_find_file(&img, "Dir\\File.exe", &e));
        EXPECT_EQ(e.size, 3000u);
        EXPECT_TRUE(disc_image_find_file(&img, "DIR/SUB", &e));  // folders are found too
        EXPECT_FALSE(disc_image_find_file(&img, "DIR/SUB/C", &e));  // two levels down
        // Names are held without their version, so a caller must strip the suffix from a boot path
        // before looking it up.
        EXPECT_FALSE(disc_image_find_file(&img, "SYSTEM.CNF;1", &e));
        EXPECT_EQ(disc_image_file_size(&img, "DIR/FILE.EXE"), 3000u);

        // The buffer is larger than the file and filled with 0xCC, so a write past the file's end
        // shows up at byte 3000. The file takes one full sector and 952 bytes of the next, which
        // makes the read cross a sector border and trim the last one.
        Bytes buf(5000, 0xCC);
        ASSERT_EQ(disc_image_read_file(&img, "DIR/FILE.EXE", buf.data(), buf.size()), 3000u);
        for (u32 i = 0; i < 3000; ++i) ASSERT_EQ(buf[i], (u8)(i * 5 + 1)) << i;
        EXPECT_EQ(buf[3000], 0xCC);
        // The caller's capacity limits the read, here to one byte into the second sector.
        EXPECT_EQ(disc_image_read_file(&img, "DIR/FILE.EXE", buf.data(), 2049), 2049u);
        EXPECT_EQ(disc_image_read_file(&img, "NOPE", buf.data(), 10), 0u);
        EXPECT_EQ(disc_image_read_file(&img, "SYSTEM.CNF", nullptr, 10), 0u);
    }
    disc_image_close(&img);
    EXPECT_TRUE(disc_image_list_directory(&img, "").empty());
    EXPECT_EQ(img.volume_id, "");
}

TEST_F(IsoTest, ImageWithoutFileSystemOpensWithoutVolume) {
    // 40 zeroed sectors have no volume descriptor. Opening still succeeds, so callers must look at
    // the volume fields to learn whether there is a file system.
    ASSERT_TRUE(open_cooked(Bytes(40 * 2048, 0)));
    EXPECT_EQ(img.volume_id, "");
    EXPECT_EQ(img.root_directory_lba, 0u);
    EXPECT_TRUE(disc_image_list_directory(&img, "").empty());
}

// A name length that runs past its record is cut at the record's end.
TEST_F(IsoTest, NameLengthIsBoundedByTheRecord) {
    Bytes iso = fx.image;
    u8* root = iso.data() + fx.root_lba * 2048;
    // The first two records, for the folder and its parent, are 34 bytes each, so the third starts
    // at byte 68.
    size_t rec = root[0] + root[root[0]];  // third record: "DIR"
    root[rec + 32] = 200;                  // claims 200 name bytes in a 36-byte record
    ASSERT_TRUE(open_cooked(iso));
    auto entries = disc_image_list_directory(&img, "");
    ASSERT_FALSE(entries.empty());
    // The record is 36 bytes long and its fixed part takes 33, which leaves 3 for the name however
    // many it claims.
    EXPECT_EQ(entries[0].name.size(), (size_t)root[rec] - 33);
    EXPECT_EQ(entries[0].name.substr(0, 3), "DIR");
}

// Directory sizes beyond what the image holds (up to 4 GiB) answer "not found".
TEST_F(IsoTest, OversizedDirectoriesAreNotFound) {
    // The last size is the tightest case: the root is at sector 20 of 27, so 7 sectors fit and 8
    // is one too many. The huge sizes also catch a sum of start and length that wraps in 32 bits.
    const u32 sizes[] = {0xFFFFFFFFu, 0x80000000u, (27u - 20u + 1u) * 2048u};
    for (u32 size : sizes) {
        SCOPED_TRACE(size);
        Bytes iso = fx.image;
        put_both32(iso.data() + 16 * 2048 + 156 + 10, size);
        ASSERT_TRUE(open_cooked(iso));
        EXPECT_TRUE(disc_image_list_directory(&img, "").empty());
        IsoDirEntry e;
        EXPECT_FALSE(disc_image_find_file(&img, "SYSTEM.CNF", &e));
    }
    // The largest size that still fits is read (the walk runs on into the
    // next sectors, which is what such a size asks for).
    Bytes iso = fx.image;
    // Seven sectors reach from 20 to the very last one, 26. The walk also takes in the sectors of
    // DIR, SUB and file data, so only the first two entries can be predicted.
    put_both32(iso.data() + 16 * 2048 + 156 + 10, 7 * 2048);
    ASSERT_TRUE(open_cooked(iso));
    auto listed = names(disc_image_list_directory(&img, ""));
    ASSERT_GE(listed.size(), 2u);
    EXPECT_EQ(listed[0], "DIR/");
    EXPECT_EQ(listed[1], "SYSTEM.CNF");
    // An extent beyond the image, and a root at LBA 0, are not there.
    EXPECT_TRUE(iso_read_directory(&img, 0xFFFFFFF0u, 2048).empty());
    EXPECT_TRUE(iso_read_directory(&img, 0, 2048).empty());
}

TEST_F(IsoTest, RecordParserRefusesShortRecords) {
    u8 rec[40] = {};
    IsoDirEntry e;
    // A record needs its 33 fixed bytes and at least one byte of name. 32 is too short for the
    // fixed part, and 34 with a name length of 0 is refused as well.
    rec[0] = 32;
    EXPECT_FALSE(iso_parse_directory_record(rec, sizeof rec, &e));
    rec[0] = 34;
    rec[32] = 0;
    EXPECT_FALSE(iso_parse_directory_record(rec, sizeof rec, &e));
    rec[32] = 1;
    // A one-byte name of value 1 stands for the parent folder and is reported as two dots.
    rec[33] = 1;
    ASSERT_TRUE(iso_parse_directory_record(rec, sizeof rec, &e));
    EXPECT_EQ(e.name, "..");
    EXPECT_FALSE(iso_parse_directory_record(rec, 20, &e));  // record longer than what is there
}

// Random corruption of the descriptor and directories never crashes or
// reads outside a buffer (the sanitizers watch), and reads stay bounded.
TEST_F(IsoTest, CorruptedImagesNeverCrash) {
    // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 rng(1234);
    // The damage goes to sectors 16 to 22, from the volume descriptor through the SUB folder. File
    // data is left alone, since its content does not steer the parser.
    const size_t hot_start = 16 * 2048, hot_end = 23 * 2048;
    Bytes buf(1 << 16);
    for (int round = 0; round < 400; ++round) {
        Bytes iso = fx.image;
        int flips = 1 + (int)(rng() % 24);
        for (int i = 0; i < flips; ++i) {
            size_t at = hot_start + rng() % (hot_end - hot_start);
            // About a third of the changes write 0xFF, which drives lengths, sizes and extents to
            // large values far more often than random bytes would.
            iso[at] = (rng() % 3 == 0) ? (u8)0xFF : (u8)rng();
        }
        // Every fourth round also cuts the file at a random byte at or after the start of sector
        // 16, often inside a sector.
        if (round % 4 == 0) iso.resize(hot_start + rng() % (iso.size() - hot_start));
        if (!open_cooked(iso)) continue;
        for (const char* d : {"", "DIR", "SUB"}) {
            for (const IsoDirEntry& e : disc_image_list_directory(&img, d)) {
                // A record's length is a single byte, so at most 255 - 33 = 222 bytes can be name.
                EXPECT_LE(e.name.size(), 255u - 33u);
                disc_image_read_file(&img, e.name, buf.data(), buf.size());
                // Each entry's extent is read as a directory, even for files, so damaged positions
                // and sizes reach the reader directly. The results do not matter, only that the
                // calls return.
                iso_read_directory(&img, e.extent_lba, e.size);
            }
        }
        disc_image_read_file(&img, "SYSTEM.CNF", buf.data(), buf.size());
        disc_image_read_file(&img, "DIR/FILE.EXE", buf.data(), buf.size());
    }
}
