// Memory-card image files: creation and the new-card layout, loading,
// the in-place sector writes, files that must be left alone, failed saves
// and their retry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "input/cards/memcard.h"
#include "tests/input/sio_test_util.h"

namespace {

namespace fs = std::filesystem;

// Opening for output truncates, so the file ends up holding exactly these bytes. Binary mode keeps
// line-end bytes from being translated on Windows.
void write_file(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

// Fills one 128-byte sector with consecutive values that wrap at 256: seed 0x90 runs up to 0xFF,
// goes on at 0 and ends at 0x0F.
std::vector<u8> sector_pattern(u8 seed) {
    std::vector<u8> s(128);
    for (int i = 0; i < 128; ++i) s[i] = (u8)(seed + i);
    return s;
}

// Gives each test its card folder and empty slots. The slots are state shared by the whole
// process, so cards loaded by one test would otherwise still be there in the next.
class CardFiles : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = sio_temp_dir("card_files");
        load_memory_cards(nullptr, nullptr);   // no cards from an earlier test
    }
    // File names count from 1 while the card functions count slots from 0, so card(1) belongs to
    // slot 0.
    std::string card(int n) const { return dir + "/card" + std::to_string(n) + ".mcd"; }
};

TEST_F(CardFiles, NewCardsAreCreatedFormatted) {
    // Two missing levels and a doubled slash at the end: loading has to create the folders itself.
    const std::string nested = dir + "/a/b//";
    load_memory_cards(nested.c_str(), nullptr);
    for (int n = 1; n <= 2; ++n) {
        const std::vector<u8> img = read_file_bytes(dir + "/a/b/card" + std::to_string(n) + ".mcd");
        ASSERT_EQ(img.size(), MEMCARD_SIZE) << n;
        EXPECT_EQ(img[0], 'M');
        EXPECT_EQ(img[1], 'C');
        for (int i = 2; i < 127; ++i) ASSERT_EQ(img[i], 0) << i;
        // The last byte of a frame is the XOR of the 127 before it: 'M' ^ 'C' = 0x4D ^ 0x43 =
        // 0x0E.
        EXPECT_EQ(img[127], 0x0E);
        for (int f = 1; f <= 15; ++f) {
            const u8* e = &img[f * 128];
            const std::vector<u8> head(e, e + 10);
            EXPECT_EQ(head, (std::vector<u8>{0xA0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF})) << "directory frame " << f;
            for (int i = 10; i < 127; ++i) ASSERT_EQ(e[i], 0);
            // The two 0xFF bytes cancel out in the XOR, which leaves the 0xA0 of the first byte.
            EXPECT_EQ(e[127], 0xA0);
        }
        for (int f = 16; f <= 35; ++f) {
            const u8* e = &img[f * 128];
            EXPECT_EQ(std::vector<u8>(e, e + 10), (std::vector<u8>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF}))
                << "broken-sector frame " << f;
            // Runs to 128 because the checksum is 0 here too: the six 0xFF bytes cancel in pairs.
            for (int i = 10; i < 128; ++i) ASSERT_EQ(e[i], 0);
        }
        for (int i = 36 * 128; i < 63 * 128; ++i) ASSERT_EQ(img[i], 0) << i;
        EXPECT_TRUE(std::equal(img.begin(), img.begin() + 128, img.begin() + 63 * 128)) << "frame 63 copies frame 0";
        // The 64 frames checked above take 64 * 128 = 8192 bytes; the data area behind them starts
        // out as 0xFF.
        for (size_t i = 8192; i < img.size(); ++i) ASSERT_EQ(img[i], 0xFF) << i;
    }
    EXPECT_TRUE(card_is_present(0) && card_is_present(1));
    EXPECT_FALSE(card_is_present(2));

    u8 buf[128];
    EXPECT_EQ(card_read_sector(0, 1023, buf), 0);
    // A card has 1024 sectors, so 1023 is the last valid number. An index past the end and a slot
    // without a card both give -1.
    EXPECT_EQ(card_read_sector(0, 1024, buf), -1);
    EXPECT_EQ(card_write_sector(2, 0, buf), -1);
}

TEST_F(CardFiles, SettingsChooseSlotsAndPaths) {
    MemcardSettings s;
    s.enabled[1] = false;
    s.path[0] = dir + "/mine.mcd";
    load_memory_cards(dir.c_str(), &s);
    EXPECT_TRUE(card_is_present(0));
    EXPECT_FALSE(card_is_present(1));
    // An explicit path replaces the folder's default name for that slot, and a missing file is
    // created there as well.
    EXPECT_EQ(std::string(card_path(0)), dir + "/mine.mcd");
    EXPECT_TRUE(fs::exists(dir + "/mine.mcd"));
    EXPECT_FALSE(fs::exists(card(1))) << "the explicit path wins over the folder";
    EXPECT_FALSE(fs::exists(card(2))) << "disabled";
    load_memory_cards(nullptr, nullptr);
    EXPECT_FALSE(card_is_present(0)) << "no folder, no path: no card";
}

TEST_F(CardFiles, SectorWriteChangesExactly128BytesInPlace) {
    load_memory_cards(dir.c_str(), nullptr);
    // A card file with bytes past the image: a rewrite of the whole file
    // would lose them, a write in place keeps them.
    std::vector<u8> before = read_file_bytes(card(1));
    before.insert(before.end(), {'t', 'a', 'i', 'l'});
    write_file(card(1), before);
    // Loads again so that the slot is backed by the longer file. Extra bytes behind the image do
    // not disqualify it as a card.
    load_memory_cards(dir.c_str(), nullptr);
    ASSERT_TRUE(card_is_present(0));

    // The values run from 0x20 to 0x9F and so avoid 0xFF, which fills sector 200 of a new card.
    // Each of the 128 bytes therefore differs from the old one, and the count of changed bytes
    // below can be exact.
    const std::vector<u8> data = sector_pattern(0x20);
    ASSERT_EQ(card_write_sector(0, 200, data.data()), 0);
    // The write leaves the sector waiting in memory with the slot marked dirty; the successful
    // save clears the mark.
    EXPECT_TRUE(card_is_dirty(0));
    EXPECT_TRUE(card_save_slot(0));
    EXPECT_FALSE(card_is_dirty(0));
    const std::vector<u8> after = read_file_bytes(card(1));
    ASSERT_EQ(after.size(), before.size());
    size_t changed = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i] == before[i]) continue;
        ++changed;
        EXPECT_TRUE(i >= 200 * 128 && i < 201 * 128) << "byte " << i << " changed";
    }
    EXPECT_EQ(changed, 128u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), after.begin() + 200 * 128));
}

TEST_F(CardFiles, FilesThatAreNoCardsAreLeftAlone) {
    write_file(card(1), std::vector<u8>(100000, 0x5A));   // short
    fs::create_directory(card(2));                          // exists, cannot be read as a card
    // The complaints are printed during the load, so the capture has to surround that call.
    testing::internal::CaptureStderr();
    load_memory_cards(dir.c_str(), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(card_is_present(0));
    EXPECT_FALSE(card_is_present(1));
    // A file of the wrong size must not be formatted or padded into a card, since that would
    // destroy whatever it holds.
    EXPECT_EQ(read_file_bytes(card(1)), std::vector<u8>(100000, 0x5A));
    EXPECT_TRUE(fs::is_directory(card(2)));
    EXPECT_NE(err.find("corvane: memory card 1: " + card(1) + ": holds 100000 bytes"), std::string::npos) << err;
    EXPECT_NE(err.find("corvane: memory card 2: " + card(2) + ": cannot be read"), std::string::npos) << err;
    EXPECT_TRUE(card_flush_all()) << "nothing to save";
}

TEST_F(CardFiles, FailedSaveIsReportedAndRetried) {
    load_memory_cards(dir.c_str(), nullptr);
    const std::vector<u8> original = read_file_bytes(card(1));
    const std::vector<u8> a = sector_pattern(0x10), b = sector_pattern(0x90);

    // The file becomes something a sector cannot be written into.
    fs::remove(card(1));
    fs::create_directory(card(1));
    testing::internal::CaptureStderr();
    // Writing a sector succeeds even though the file is unusable, because it changes the card in
    // memory; the failure appears when the slot is saved.
    ASSERT_EQ(card_write_sector(0, 5, a.data()), 0);
    EXPECT_FALSE(card_save_slot(0));
    ASSERT_EQ(card_write_sector(0, 700, b.data()), 0);
    EXPECT_FALSE(card_save_slot(0));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("corvane: memory card 1: " + card(1) + ": cannot save ("), std::string::npos) << err;
    // Looks for a second "cannot save" behind the first. Both saves fail and return false, but
    // repeated failures must not repeat the message.
    EXPECT_EQ(err.find("cannot save", err.find("cannot save") + 1), std::string::npos) << "reported once: " << err;
    // The failed sectors have to stay marked, or the later flush would have nothing to retry.
    EXPECT_TRUE(card_is_dirty(0));

    // Once the file is usable again the next flush writes both sectors.
    fs::remove(card(1));
    write_file(card(1), original);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(card_flush_all());
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("saved again"), std::string::npos) << err;
    EXPECT_FALSE(card_is_dirty(0));
    // The expected file is the original with sector 5 at byte 640 and sector 700 at byte 89600.
    // Comparing it whole also shows that no other sector was touched.
    std::vector<u8> want = original;
    std::copy(a.begin(), a.end(), want.begin() + 5 * 128);
    std::copy(b.begin(), b.end(), want.begin() + 700 * 128);
    EXPECT_EQ(read_file_bytes(card(1)), want);
}

TEST_F(CardFiles, MissingFileAtSaveGetsTheWholeCard) {
    load_memory_cards(dir.c_str(), nullptr);
    const std::vector<u8> original = read_file_bytes(card(2));
    fs::remove(card(2));
    const std::vector<u8> a = sector_pattern(0x33);
    // One changed sector is enough to make the flush recreate the file from the card in memory,
    // including the sectors that were not dirty.
    ASSERT_EQ(card_write_sector(1, 64, a.data()), 0);
    EXPECT_TRUE(card_flush_all());
    std::vector<u8> want = original;
    std::copy(a.begin(), a.end(), want.begin() + 64 * 128);
    EXPECT_EQ(read_file_bytes(card(2)), want);
}

// A card file cut short after it was loaded cannot take a sector in place
// (that would leave a hole or a file shorter than a card): the whole card
// is written instead.
TEST_F(CardFiles, ShrunkFileAtSaveGetsTheWholeCard) {
    // Covers an empty file, one cut inside sector 7 (1000 = 7 * 128 + 104) and one a single byte
    // short of a card.
    for (const size_t kept : {size_t(0), size_t(1000), size_t(MEMCARD_SIZE - 1)}) {
        SCOPED_TRACE(kept);
        load_memory_cards(dir.c_str(), nullptr);
        std::vector<u8> want = read_file_bytes(card(1));
        ASSERT_EQ(want.size(), MEMCARD_SIZE);
        fs::resize_file(card(1), kept);
        const std::vector<u8> a = sector_pattern(0x44), b = sector_pattern(0x55);
        // Sector 3 ends at byte 512 and would still fit into the 1000-byte file, while sector 900
        // starts at 115200, far past its end. The result must be a complete card all the same.
        ASSERT_EQ(card_write_sector(0, 3, a.data()), 0);
        ASSERT_EQ(card_write_sector(0, 900, b.data()), 0);
        EXPECT_TRUE(card_save_slot(0));
        EXPECT_FALSE(card_is_dirty(0));
        std::copy(a.begin(), a.end(), want.begin() + 3 * 128);
        std::copy(b.begin(), b.end(), want.begin() + 900 * 128);
        EXPECT_EQ(read_file_bytes(card(1)), want);
        // A finished save must not leave its temporary file beside the card.
        EXPECT_FALSE(fs::exists(card(1) + ".tmp"));
    }
}

TEST_F(CardFiles, MakeDirsCreatesEveryLevel) {
    // Both kinds of slash separate levels, and the repeated slashes at the end add none.
    card_make_dirs((dir + "\\x\\y/z///").c_str());
    EXPECT_TRUE(fs::is_directory(dir + "/x/y/z"));
    card_make_dirs((dir + "/x").c_str());   // exists: nothing happens
    EXPECT_TRUE(fs::is_directory(dir + "/x"));
}

}  // namespace
