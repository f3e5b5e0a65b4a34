// The drive's disc access: the plain image, no image at all, and a fake
// disc plan that appends sectors, patches one sector and lays out a virtual
// track list; also what the drive reads through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disc_audio/disc/cd_sector.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/cdrom/cdrom_disc.h"
#include "disc_audio/cdrom/cdrom_state.h"
#include "tests/disc_audio/cdrom/cdrom_harness.h"
#include "tests/support/test_paths.h"

namespace {

// The image holds LBAs 0 to 39, so 40 is both its lead-out and the first appended sector. Appended
// sectors are 40, 41 and 42, and 43 is the first LBA that nobody answers for.
constexpr u32 DISC_SECTORS = 40;
constexpr u32 APPENDED_END = 43;      // three sectors appended after the disc
constexpr i32 PATCHED_LBA = 17;
constexpr size_t PATCHED_BYTE = 100;  // of the user data
constexpr u8 PATCH_VALUE = 0xAB;

// Shared by the fake callbacks below and never emptied by them. SetUp clears it, and a test clears
// it again before each step whose calls it wants to see alone.
std::vector<std::string> g_calls;     // what the fake plan was asked, in order

// Image sectors carry their LBA as tag (0 to 39), so tags from 940 up can't be mistaken for them:
// LBA 41 has tag 941.
Bytes appended_user(u32 lba) { return fixture_user_data(900 + lba); }

u32 fake_base() { return DISC_SECTORS; }
// The disc only ever grows: an image of 40 gives 43, while one longer than 43 would keep its own
// length.
u32 fake_extend(i32 length) { return std::max<u32>((u32)length, APPENDED_END); }
// The call is logged before the range and buffer checks, so refused sectors show up in g_calls
// too. The tests rely on that for LBAs 17 and 43.
bool fake_read_appended(u32 lba, i32 raw, u8* out, u32 capacity) {
    g_calls.push_back("appended " + std::to_string(lba));
    if (lba < DISC_SECTORS || lba >= APPENDED_END || !out || capacity < (raw ? 2352u : 2048u)) return false;
    const Bytes user = appended_user(lba);
    if (!raw) {
        std::memcpy(out, user.data(), 2048);
        return true;
    }
    // A raw sector around the stored body: subheader twice, then the data.
    std::memset(out, 0, 2352);
    cd_sector_write_header(out, lba, 2);
    const u8 sub[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};
    std::memcpy(out + 16, sub, 8);
    std::memcpy(out + 24, user.data(), 2048);
    return true;
}
// A nonzero kind means a raw sector, whose user data begins at byte 24. The patched byte is thus
// data[100] in a user sector and data[124] in a raw one, the same byte of content in both.
void fake_patch(i32 lba, i32 kind, u8* data, i32 length) {
    g_calls.push_back("patch " + std::to_string(lba) + (kind ? " raw" : " user"));
    // LBA 41 is patched as well as 17, so one case covers an appended sector and the other an
    // image sector.
    if (lba != PATCHED_LBA && lba != (i32)DISC_SECTORS + 1) return;
    data[(kind ? 24 : 0) + PATCHED_BYTE] = PATCH_VALUE;
    EXPECT_EQ(length, kind ? 2352 : 2048);
}
i32 no_virtual_count() { return 0; }
u32 no_virtual_start(i32) { return 0; }
i32 no_virtual_read(u32, u8*, u32, i32*) { return 0; }

// A virtual count of 0 leaves the track list to the image plus the appended area, which the tests
// see as two tracks.
const CdromDiscPlan k_appending = {fake_base,        fake_extend,      fake_read_appended, fake_patch,
                                   no_virtual_count, no_virtual_start, no_virtual_read};

// Virtual list: track 1 data from 0, track 2 in memory from 500, track 3
// redirected to the image from 800, lead-out 1000.
i32 virtual_count() { return 3; }
// Track 0 stands for the lead-out, and numbers outside the list give 0.
u32 virtual_start(i32 n) { return n == 0 ? 1000 : n == 1 ? 0 : n == 2 ? 500 : n == 3 ? 800 : 0; }
// Returns 1 when out has been filled, 2 when the caller must read image sector *source instead,
// and 0 when the LBA belongs to no added track. In the redirected range LBA 817 gives source 17,
// and out is left alone.
i32 virtual_read(u32 lba, u8* out, u32 capacity, i32* source) {
    if (!out || !source || capacity < 2352) return 0;
    if (lba >= 500 && lba < 800) {
        std::memset(out, (int)(lba & 0xFF), 2352);
        return 1;
    }
    if (lba >= 800 && lba < 1000) {
        *source = (i32)lba - 800;
        return 2;
    }
    return 0;
}
u32 no_base() { return 0; }
u32 same_length(i32 length) { return (u32)length; }
bool no_appended(u32, i32, u8*, u32) { return false; }

// It shares fake_patch with the other plan, so a patch wrongly applied to an audio read would show
// in g_calls and in the bytes.
const CdromDiscPlan k_virtual = {no_base,       same_length,   no_appended, fake_patch,
                                 virtual_count, virtual_start, virtual_read};

class CdromDisc : public ::testing::Test {
protected:
    std::string dir, cue;
    DiscImage* image = nullptr;
    void SetUp() override {
        dir = test_temp_dir("cdrom_disc");
        cue = cd_write_data_disc(dir, "data", DISC_SECTORS, 0);
        image = cdrom_open_disc(cue.c_str());
        ASSERT_NE(image, nullptr);
        g_calls.clear();
    }
    // The plan is set globally, not per image. Without the reset it would leak into the next test,
    // and PlanOffReadsThePlainImage counts on having none.
    void TearDown() override {
        cdrom_close_disc(image);
        cdrom_set_disc_plan(nullptr);
    }
};

// A null image must not crash any call. The track count still answers 1, whereas positions answer
// 0 and reads answer false.
TEST_F(CdromDisc, WithoutAnImageEverythingAnswersEmpty) {
    u8 buf[2352];
    EXPECT_EQ(cdrom_track_count(nullptr), 1);
    EXPECT_EQ(cdrom_leadout_lba(nullptr), 0);
    EXPECT_EQ(cdrom_track_start_lba(nullptr, 1), 0);
    EXPECT_FALSE(cdrom_track_is_audio(nullptr, 1));
    EXPECT_FALSE(cdrom_read_user_sector(nullptr, 0, buf, sizeof buf));
    EXPECT_FALSE(cdrom_read_raw_sector(nullptr, 0, buf, sizeof buf));
    EXPECT_FALSE(cdrom_read_audio_sector(nullptr, 0, buf, sizeof buf));
    EXPECT_EQ(cdrom_open_disc((dir + "/missing.cue").c_str()), nullptr);
    EXPECT_EQ(cdrom_open_disc(nullptr), nullptr);
    cdrom_close_disc(nullptr);
}

// The two refused reads sit just outside the disc: -1 below the first sector, and 40 one past the
// last.
TEST_F(CdromDisc, PlanOffReadsThePlainImage) {
    Bytes user(2048), raw(2352);
    ASSERT_TRUE(cdrom_read_user_sector(image, 16, user.data(), 2048));
    EXPECT_EQ(user, fixture_user_data(16));
    ASSERT_TRUE(cdrom_read_raw_sector(image, 16, raw.data(), 2352));
    EXPECT_EQ(raw, fixture_raw_sector(16, 16));
    EXPECT_FALSE(cdrom_read_user_sector(image, -1, user.data(), 2048));
    EXPECT_FALSE(cdrom_read_user_sector(image, DISC_SECTORS, user.data(), 2048));
    EXPECT_EQ(cdrom_track_count(image), 1);
    EXPECT_EQ(cdrom_leadout_lba(image), (i32)DISC_SECTORS);
    EXPECT_EQ(cdrom_track_start_lba(image, 2), 0) << "unknown track";
}

// Each buffer is one byte short. The 0x5A fill proves that the size is checked before anything is
// written, since even a partial copy would alter it.
TEST_F(CdromDisc, SmallBuffersAreRefusedUntouched) {
    Bytes buf(2352, 0x5A);
    EXPECT_FALSE(cdrom_read_user_sector(image, 16, buf.data(), 2047));
    EXPECT_FALSE(cdrom_read_raw_sector(image, 16, buf.data(), 2351));
    EXPECT_FALSE(cdrom_read_audio_sector(image, 16, buf.data(), 2351));
    EXPECT_EQ(buf, Bytes(2352, 0x5A));
}

TEST_F(CdromDisc, AppendedSectorsAndPatches) {
    cdrom_set_disc_plan(&k_appending);
    EXPECT_EQ(cdrom_track_count(image), 2);
    EXPECT_EQ(cdrom_track_start_lba(image, 2), (i32)DISC_SECTORS);
    EXPECT_EQ(cdrom_track_first_lba(image, 2), (i32)DISC_SECTORS);
    EXPECT_EQ(cdrom_leadout_lba(image), (i32)APPENDED_END);

    Bytes user(2048), raw(2352);
    ASSERT_TRUE(cdrom_read_user_sector(image, 41, user.data(), 2048));
    Bytes want = appended_user(41);
    want[PATCHED_BYTE] = PATCH_VALUE;
    EXPECT_EQ(user, want) << "the mod's sector, then its patch";
    EXPECT_EQ(g_calls, (std::vector<std::string>{"appended 41", "patch 41 user"}));
    ASSERT_TRUE(cdrom_read_raw_sector(image, 41, raw.data(), 2352));
    // LBA 41 lies at frame 41 + 150 = 191, which is 2 seconds and 41 frames, so the header reads
    // 00:02:41 in BCD.
    EXPECT_EQ(raw[12], 0x00);
    EXPECT_EQ(raw[13], 0x02);
    EXPECT_EQ(raw[14], 0x41);   // BCD frame of 41 + 150
    EXPECT_EQ(raw[15], 2);
    EXPECT_EQ(Bytes(raw.begin() + 24, raw.begin() + 24 + 2048), want);

    g_calls.clear();
    ASSERT_TRUE(cdrom_read_user_sector(image, PATCHED_LBA, user.data(), 2048));
    want = fixture_user_data(PATCHED_LBA);
    want[PATCHED_BYTE] = PATCH_VALUE;
    EXPECT_EQ(user, want) << "an image sector with its patch";
    // The plan is asked for every sector first, even one inside the image. It declines 17, the
    // image supplies the data, and the patch comes last.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"appended 17", "patch 17 user"}));
    ASSERT_TRUE(cdrom_read_raw_sector(image, PATCHED_LBA, raw.data(), 2352));
    EXPECT_EQ(raw[24 + PATCHED_BYTE], PATCH_VALUE);

    g_calls.clear();
    EXPECT_FALSE(cdrom_read_user_sector(image, APPENDED_END, user.data(), 2048));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"appended 43"})) << "no patch after a failed read";
}

// Added tracks count as audio while track 1 stays data. Track 4 is past the list and must not be
// reported as audio.
TEST_F(CdromDisc, VirtualTrackList) {
    cdrom_set_disc_plan(&k_virtual);
    EXPECT_EQ(cdrom_track_count(image), 3);
    EXPECT_FALSE(cdrom_track_is_audio(image, 1));
    EXPECT_TRUE(cdrom_track_is_audio(image, 2));
    EXPECT_TRUE(cdrom_track_is_audio(image, 3));
    EXPECT_FALSE(cdrom_track_is_audio(image, 4));
    EXPECT_EQ(cdrom_leadout_lba(image), 1000);
    EXPECT_EQ(cdrom_track_start_lba(image, 3), 800);
    EXPECT_EQ(cdrom_image_track_start_lba(image, 3), 0) << "the image's own table";
    EXPECT_FALSE(cdrom_image_track_is_audio(image, 2));

    Bytes raw(2352);
    ASSERT_TRUE(cdrom_read_audio_sector(image, 600, raw.data(), 2352));
    // 600 & 0xFF is 88, the byte virtual_read fills the whole sector with.
    EXPECT_EQ(raw, Bytes(2352, 600 & 0xFF)) << "held in memory";
    g_calls.clear();
    ASSERT_TRUE(cdrom_read_audio_sector(image, 800 + PATCHED_LBA, raw.data(), 2352));
    EXPECT_EQ(raw, fixture_raw_sector(PATCHED_LBA, PATCHED_LBA)) << "redirected to the image, unpatched";
    EXPECT_TRUE(g_calls.empty());
    EXPECT_FALSE(cdrom_read_audio_sector(image, 100, raw.data(), 2352)) << "not an added track";
}

// The harness mounts its own copy of the image through the cue, and its reset drops any plan. The
// plan therefore has to be set after reset.
TEST_F(CdromDisc, TheDriveReadsThroughThePlan) {
    CdHarness h;
    h.reset(cue.c_str());
    cdrom_set_disc_plan(&k_appending);
    EXPECT_EQ(h.first(0x13).response, (Bytes{0x02, 0x01, 0x02})) << "GetTN counts the appended track";
    // Frame 43 + 150 = 193 is 2 seconds and 43 frames. The response carries only the status,
    // minute and second, so the 43 doesn't appear.
    EXPECT_EQ(h.first(0x14, {0xAA}).response, (Bytes{0x02, 0x00, 0x02})) << "lead-out 43: 00:02:43";
    for (const i32 lba : {PATCHED_LBA, (i32)DISC_SECTORS + 1}) {
        SCOPED_TRACE(lba);
        h.setloc(lba);
        h.first(0x06);
        ASSERT_EQ(h.next().number, 1);
        // Pause is sent before draining so that no later sector can replace the one in the buffer
        // during the 2048 port reads.
        h.first(0x09);
        Bytes got(2048);
        // Bit 7 of this register requests the sector data; port 2 gives no data until it is set.
        h.write(3, 0, 0x80);
        for (u8& b : got) b = h.read(2, 0);
        Bytes want = lba == PATCHED_LBA ? fixture_user_data((u32)lba) : appended_user((u32)lba);
        want[PATCHED_BYTE] = PATCH_VALUE;
        EXPECT_EQ(got, want);
        h.next(5000000);   // Pause's second response
    }
}

}  // namespace
