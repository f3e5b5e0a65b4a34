// The disc plan on sectors as the drive hands them over: the raw and user
// stages of a Mode 2 Form 1 sector, the forms that take raw patches only,
// guards that switch the plan off, and overlays cut at sector edges.
#include "tests/mod_runtime/apply/plan_fixture.h"

#include "disc_audio/disc/cd_sector.h"
#include "mod_runtime/modrt_disc.h"

using namespace plan_test;

namespace {

// Each test commits a plan, builds an unpatched sector in memory, passes it to
// modrt_patch_disc_sector and compares the result with the bytes it expects. The plan and its
// on/off flags live in the shared modrt_state(), so a commit has to come before the reads it
// should affect. The read helpers build a fresh sector every time, so a difference from the stock
// bytes can only come from the patch call.
constexpr u32 LBA = 20;
// Plan addresses are byte offsets into the whole image, counted in the stage's own sector size:
// LBA 20 starts at 47040 for raw writes and at 40960 for user writes.
constexpr u64 RAW_AT = LBA * 2352ull;
constexpr u64 USER_AT = LBA * 2048ull;

// The seed is the LBA, so neighbouring sectors differ at every byte. For LBA 20, bytes 500 to 502
// are 192, 199 and 206.
std::vector<u8> user_bytes(u32 seed) {
    std::vector<u8> out(2048);
    for (size_t i = 0; i < out.size(); ++i) out[i] = (u8)(i * 7 + seed);
    return out;
}

enum Form { FORM1, FORM2, MODE1 };

std::vector<u8> raw_sector(u32 lba, Form form) {
    std::vector<u8> out(2352);
    const std::vector<u8> user = user_bytes(lba);
    u8 sub[4] = {0, 0, 8, 0};
    if (form == MODE1) cd_sector_build_mode1(out.data(), lba, user.data());
    else cd_sector_build_mode2_form1(out.data(), lba, sub, user.data());
    // Byte 18 is the submode, after 12 sync bytes, 4 header bytes and 2 sub-header bytes. Only
    // this flag changes; the payload keeps its Form 1 place, so a user stage run by mistake would
    // find its guard matching and write.
    if (form == FORM2) out[18] |= 0x20;
    return out;
}

// A shorter length changes only what the call is told; the vector still holds all 2352 bytes, so
// slices past the length stay valid.
std::vector<u8> read_raw(u32 lba, Form form, i32 length = 2352) {
    std::vector<u8> s = raw_sector(lba, form);
    testing::internal::CaptureStderr();
    modrt_patch_disc_sector((i32)lba, 1, s.data(), length);
    testing::internal::GetCapturedStderr();
    return s;
}

std::vector<u8> read_user(u32 lba, std::string* err = nullptr) {
    std::vector<u8> s = user_bytes(lba);
    testing::internal::CaptureStderr();
    modrt_patch_disc_sector((i32)lba, 0, s.data(), 2048);
    const std::string e = testing::internal::GetCapturedStderr();
    if (err) *err = e;
    return s;
}

// The caller must keep at + n within the vector, as nothing is checked here.
std::vector<u8> slice(const std::vector<u8>& v, size_t at, size_t n) { return std::vector<u8>(v.begin() + at, v.begin() + at + n); }

class DiscPlan : public PlanState {};

// User data starts at byte 24 of a raw Mode 2 sector and ends at 24 + 2048 = 2072, so a length of
// 2071 is one byte too short for the user stage.
TEST_F(DiscPlan, RawReadsTakeTheUserStageOnlyForForm1) {
    const std::vector<u8> stock = raw_sector(LBA, FORM1);
    struct Case {
        const char* name;
        Form form;
        i32 length;
        bool user_stage;
    } cases[] = {
        {"Mode 2 Form 1", FORM1, 2352, true},
        {"Mode 2 Form 2", FORM2, 2352, false},
        {"Mode 1", MODE1, 2352, false},
        {"buffer under 2072 bytes", FORM1, 2071, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The raw guard is cut from this case's own sector so that it passes for every form. The
        // user guard comes from the Form 1 sector; in Mode 1 the payload starts at byte 16, so
        // running the user stage there would fail the guard and set disc_guard_failed.
        const std::vector<u8> before = raw_sector(LBA, c.form);
        commit({disc_write(PLAN_TARGET_DISC_RAW, RAW_AT + 100, slice(before, 100, 2), {0xAA, 0xBB}),
                disc_write(PLAN_TARGET_DISC_USER, USER_AT + 500, slice(stock, 24 + 500, 3), {1, 2, 3})},
               {overlay(PLAN_TARGET_DISC_RAW, RAW_AT + 2000, {9, 9})});
        const std::vector<u8> got = read_raw(LBA, c.form, c.length);
        EXPECT_EQ(slice(got, 100, 2), (std::vector<u8>{0xAA, 0xBB}));
        EXPECT_EQ(slice(got, 2000, 2), (std::vector<u8>{9, 9}));
        EXPECT_EQ(slice(got, 24 + 500, 3), (c.user_stage ? std::vector<u8>{1, 2, 3} : slice(before, 24 + 500, 3)));
        EXPECT_FALSE(modrt_state().disc_guard_failed);
    }
}

TEST_F(DiscPlan, UserReadsAndSparseFields) {
    const std::vector<u8> stock = user_bytes(LBA);
    // The guard covers user bytes 8 to 15, but the field starts 4 bytes in, so only bytes 12 and
    // 13 are written.
    PlanWrite sparse = disc_write(PLAN_TARGET_DISC_USER, USER_AT + 8, slice(stock, 8, 8), {});
    sparse.fields.push_back(PlanWriteField{4, {0x55, 0x66}});
    // The raw guard of 0 does not match the sector (raw byte 100 is 40). The test passes only if a
    // 2048-byte read leaves raw writes unchecked.
    commit({sparse, disc_write(PLAN_TARGET_DISC_RAW, RAW_AT + 100, {0}, {1})}, {overlay(PLAN_TARGET_DISC_USER, USER_AT + 30, {4})});
    std::vector<u8> want = stock;
    want[12] = 0x55;
    want[13] = 0x66;
    want[30] = 4;
    EXPECT_EQ(read_user(LBA), want);
    // Other sectors and a plan that is off read as the image.
    EXPECT_EQ(read_user(LBA + 1), user_bytes(LBA + 1));
    modrt_state().disc_plan_enabled = false;
    EXPECT_EQ(read_user(LBA), stock);
}

TEST_F(DiscPlan, FailingGuardSwitchesThePlanOff) {
    const std::vector<u8> stock = raw_sector(LBA, FORM1);
    const std::vector<u8> raw_guard = slice(stock, 100, 2);
    const std::vector<u8> user_guard = slice(stock, 24 + 500, 3);
    const std::vector<u8> wrong = {0, 0, 0};
    // The offset in the message is counted in the failing stage's own sector: the user write
    // reports 500, although the byte sits at 524 of the raw buffer.
    const std::string user_msg = "corvane: disc mod plan " + k_plan_id +
                                 " rejected at LBA 20+500 (expected-byte guard failed; disc overlay disabled)\n";
    struct Case {
        const char* name;
        bool raw_guard_ok, user_guard_ok;
        // Raw writes made before the user guard fails stay in the buffer; they are not rolled
        // back.
        bool raw_written, user_written;
    } cases[] = {
        {"user guard fails after the raw writes", true, false, true, false},
        {"raw guard fails: no user stage", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The overlay sits in the next sector, which the failing read does not touch, so it can
        // show that later reads drop overlays too.
        commit({disc_write(PLAN_TARGET_DISC_RAW, RAW_AT + 100, c.raw_guard_ok ? raw_guard : std::vector<u8>{0, 0}, {0xAA, 0xBB}),
                disc_write(PLAN_TARGET_DISC_USER, USER_AT + 500, c.user_guard_ok ? user_guard : wrong, {1, 2, 3})},
               {overlay(PLAN_TARGET_DISC_USER, (LBA + 1) * 2048ull, {7})});
        std::vector<u8> got = raw_sector(LBA, FORM1);
        testing::internal::CaptureStderr();
        modrt_patch_disc_sector(LBA, 1, got.data(), 2352);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.raw_guard_ok ? user_msg
                                      : "corvane: disc mod plan " + k_plan_id +
                                            " rejected at LBA 20+100 (expected-byte guard failed; disc overlay disabled)\n");
        EXPECT_TRUE(modrt_state().disc_guard_failed);
        EXPECT_EQ(slice(got, 100, 2), (c.raw_written ? std::vector<u8>{0xAA, 0xBB} : raw_guard));
        EXPECT_EQ(slice(got, 24 + 500, 3), user_guard);
        // From then on every read is the image's, overlays included, and
        // the message is not repeated.
        std::string later;
        EXPECT_EQ(read_user(LBA + 1, &later), user_bytes(LBA + 1));
        EXPECT_EQ(read_raw(LBA, FORM1), stock);
        EXPECT_EQ(later, "");
    }
}

// The overlay covers user bytes 2000 to 2099, so 2048 - 2000 = 48 bytes land in LBA 20 and the
// other 52 at the start of LBA 21.
TEST_F(DiscPlan, OverlayAcrossTwoSectors) {
    std::vector<u8> payload(100);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = (u8)(200 + i);
    commit({}, {overlay(PLAN_TARGET_DISC_USER, USER_AT + 2000, payload)});
    const std::vector<u8> first = read_user(LBA);
    const std::vector<u8> second = read_user(LBA + 1);
    EXPECT_EQ(slice(first, 2000, 48), slice(payload, 0, 48));
    EXPECT_EQ(slice(first, 0, 2000), slice(user_bytes(LBA), 0, 2000));
    EXPECT_EQ(slice(second, 0, 52), slice(payload, 48, 52));
    EXPECT_EQ(slice(second, 52, 1996), slice(user_bytes(LBA + 1), 52, 1996));
}

TEST_F(DiscPlan, GeometryIsTheImagesOwn) {
    commit({}, {overlay(PLAN_TARGET_DISC_USER, USER_AT, {1})});
    EXPECT_EQ(modrt_extend_disc_length(333000), 333000u);
    EXPECT_EQ(modrt_get_appended_base_lba(), 0u);
    EXPECT_EQ(modrt_get_virtual_track_count(), 0);
    EXPECT_EQ(modrt_get_virtual_track_start(1), 0u);
    // The marker values 0x11 and -5 show that a refused read leaves both the buffer and the source
    // untouched.
    u8 buffer[2352] = {0x11};
    i32 source = -5;
    EXPECT_EQ(modrt_read_virtual_track_sector(LBA, buffer, sizeof buffer, &source), 0);
    EXPECT_FALSE(modrt_read_appended_sector(LBA, 1, buffer, sizeof buffer));
    EXPECT_EQ(buffer[0], 0x11);
    EXPECT_EQ(source, -5);
}

}  // namespace
