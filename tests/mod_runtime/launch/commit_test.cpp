// The plan commit: inactive plans, the stock-range check of overlays on
// raw, cooked and CHD images, the sector indexes, and a failed commit that
// leaves the installed plan and state.toml as they were.
#include "mod_runtime/launch/modrt_commit.h"
#include "tests/mod_runtime/launch/launch_fixture.h"

using namespace launch_test;

namespace {
// These tests build one small stock disc in several file forms, hand-made plans with overlays and
// writes, and pass each plan to the commit. The commit reads its disc from the path stored in the
// shared runtime state, so a test sets that path before it commits. Results are read back from the
// same state: the installed plan with its sector indexes, the last plan tried, and state.toml in
// the mods folder. An overlay with an empty expected digest skips the stock check, while one with
// a digest makes the commit read the disc.
PlanOverlay overlay(u32 target, u64 offset, size_t size, const std::string& expected) {
    PlanOverlay o;
    o.target = target;
    o.offset = offset;
    o.bytes = pattern(size, 99);
    o.sha256 = hex_of(o.bytes);
    o.expected_sha256 = expected;
    o.package_id = "p";
    o.feature_id = "f";
    return o;
}

// The id is one digit repeated 64 times, as long as a SHA-256 in hex. Each plan in a test gets its
// own digit, which shows afterwards whose plan is installed.
ModPlan active_plan(char id_digit) {
    ModPlan p;
    p.active = true;
    p.id = std::string(64, id_digit);
    return p;
}

class Commit : public LaunchFolder {
  protected:
    // The order matters: the sheet names raw.bin relative to its own folder and chdman reads both,
    // so they must exist before it runs. The disc has 6 sectors, 14112 bytes raw and 12288 cooked,
    // and the range tests count on these sizes. A failed chdman run ends the test here, before its
    // body.
    void SetUp() override {
        LaunchFolder::SetUp();
        raw_ = raw_image(6, 11);
        write_bytes(dir_ / "raw.bin", raw_);
        write_bytes(dir_ / "cooked.iso", cooked_of(raw_));
        write_text(dir_ / "sheet.cue", "FILE \"raw.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
        int status = 0;
        run_shell_capture("chdman createcd -f -i '" + (dir_ / "sheet.cue").string() + "' -o '" +
                              (dir_ / "disc.chd").string() + "' 2>&1",
                          &status);
        ASSERT_EQ(status, 0);
    }
    // Stdout capture cannot nest, so it is opened and closed around this one call. Each call
    // replaces out_, which therefore holds the lines of the latest commit only.
    bool commit(ModPlan plan, std::string* error) {
        testing::internal::CaptureStdout();
        const bool ok = modrt_commit_plan(std::move(plan), true, false, error);
        out_ = testing::internal::GetCapturedStdout();
        return ok;
    }
    std::vector<u8> raw_;
    std::string out_;
};
}  // namespace

TEST_F(Commit, InactivePlanJoinsItsErrorsAndStillPrintsActivations) {
    ModPlan p;
    p.errors = {"A", "B"};
    p.implicit_activations.push_back({"pk", "base", "pk", "extra"});
    std::string error;
    EXPECT_FALSE(commit(p, &error));
    EXPECT_EQ(error, "A\nB");
    EXPECT_EQ(out_, "corvane: mod feature pk/base activated implicitly (required by pk/extra)\n");
    // A refused plan is still recorded as the last plan, errors included, although nothing is
    // saved to disk.
    EXPECT_EQ(state().last_plan.errors, p.errors);
    EXPECT_FALSE(fs::exists(mods_ / "state.toml"));
}

// A user-data range of 3000 bytes from 2040 lies in three sectors: 8 bytes
// at 24 + 2040 of the raw file, 2048 at 2352 + 24, 944 at 2 x 2352 + 24.
// Every form of the same disc gives the same bytes.
TEST_F(Commit, OverlayStockRangeOnEveryImageForm) {
    // The expected bytes are cut from the raw image by hand, stepping over the 24 bytes before and
    // the 280 bytes after each sector's user data (2352 - 24 - 2048 = 280). The digest thus does
    // not depend on the code under test.
    std::vector<u8> user;
    for (auto [pos, len] : {std::pair<size_t, size_t>{24 + 2040, 8}, {2352 + 24, 2048}, {2 * 2352 + 24, 944}})
        user.insert(user.end(), raw_.begin() + pos, raw_.begin() + pos + len);
    const std::string user_hex = hex_of(user);
    // Raw offsets count whole sectors: bytes 4804 to 7803 start in sector 2 and run into sector 3,
    // which begins at 7056, so the digest also covers the header and trailer bytes between the two
    // data areas.
    const std::string raw_hex = hex_of(raw_.data() + 2 * 2352 + 100, 3000);
    struct Case {
        const char* image;
        u32 target;
        u64 offset;
        std::string expected;
    };
    const Case cases[] = {
        {"raw.bin", PLAN_TARGET_DISC_USER, 2040, user_hex},   {"cooked.iso", PLAN_TARGET_DISC_USER, 2040, user_hex},
        {"sheet.cue", PLAN_TARGET_DISC_USER, 2040, user_hex}, {"disc.chd", PLAN_TARGET_DISC_USER, 2040, user_hex},
        {"raw.bin", PLAN_TARGET_DISC_RAW, 2 * 2352 + 100, raw_hex},
        {"disc.chd", PLAN_TARGET_DISC_RAW, 2 * 2352 + 100, raw_hex},
    };
    for (const Case& c : cases) {
        state().stock_disc_path = (dir_ / c.image).string();
        ModPlan good = active_plan('1');
        good.overlays.push_back(overlay(c.target, c.offset, 3000, c.expected));
        std::string error;
        EXPECT_TRUE(commit(good, &error)) << c.image << ": " << error;
        ModPlan bad = active_plan('2');
        // One byte further on, the range still fits: 4805 + 3000 = 7805 of 14112 raw bytes, 2041 +
        // 3000 = 5041 of 12288 user bytes. The refusal must therefore come from the digest and not
        // from the size check.
        bad.overlays.push_back(overlay(c.target, c.offset + 1, 3000, c.expected));
        EXPECT_FALSE(commit(bad, &error)) << c.image;
        EXPECT_EQ(error, "p/f: stock overlay range checksum failed") << c.image;
    }
}

TEST_F(Commit, StockRangeFailures) {
    struct Case {
        const char* image;
        u32 target;
        u64 offset;
        std::string error;
    };
    // The first three ranges start 10 bytes before the end and ask for 100, as in 14102 + 100 =
    // 14202 against 14112 raw bytes. The CHD has its own wording for this. The other three fail on
    // opening, and a sheet is reported as a CUE before any data file is looked for.
    const Case cases[] = {
        {"raw.bin", PLAN_TARGET_DISC_RAW, 6 * 2352 - 10, "overlay expected range exceeds stock image"},
        {"cooked.iso", PLAN_TARGET_DISC_USER, 6 * 2048 - 10, "overlay expected range exceeds stock image"},
        {"disc.chd", PLAN_TARGET_DISC_USER, 6 * 2048 - 10, "overlay expected range exceeds stock CHD"},
        {"absent.bin", PLAN_TARGET_DISC_RAW, 0, "cannot open stock image range: " + (dir_ / "absent.bin").string()},
        {"absent.chd", PLAN_TARGET_DISC_RAW, 0, "cannot open stock CHD range: " + (dir_ / "absent.chd").string()},
        {"none.cue", PLAN_TARGET_DISC_RAW, 0, "cannot open disc CUE: " + (dir_ / "none.cue").string()},
    };
    for (const Case& c : cases) {
        state().stock_disc_path = (dir_ / c.image).string();
        ModPlan p = active_plan('3');
        // The digest must not be empty, or the stock range would not be read at all. If a range
        // were read by mistake, the zeros would give the checksum text instead of the expected
        // one.
        p.overlays.push_back(overlay(c.target, c.offset, 100, std::string(64, '0')));
        std::string error;
        EXPECT_FALSE(commit(p, &error)) << c.image;
        EXPECT_EQ(error, c.error) << c.image;
    }
}

TEST_F(Commit, SectorIndexes) {
    state().stock_disc_path = (dir_ / "absent.bin").string();   // unchecked overlays never read it
    ModPlan p = active_plan('4');
    PlanWrite exe, raw, user;
    exe.target = PLAN_TARGET_MAIN_EXE;
    exe.address = 0x80010000;
    raw.target = PLAN_TARGET_DISC_RAW;
    raw.address = 2352 * 16 + 12;
    user.target = PLAN_TARGET_DISC_USER;
    user.address = 2048 * 16;
    // The indexes hold positions in this list, not counts per target. The raw write at 1 and 3
    // starts at byte 37644, in sector 16 (37632 to 39983), and the user write at 2 also falls in
    // sector 16, of 2048 bytes. The executable write at 0 enters neither sector index.
    p.writes = {exe, raw, user, raw};
    // The first overlay covers raw bytes 23620 to 28619 and touches sectors 10, 11 and 12, as
    // sector 12 begins at 28224. The third lies on that first byte, so sector 12 lists both 0 and
    // 2. The second fills user sector 3 exactly and must not spill into 4.
    p.overlays = {overlay(PLAN_TARGET_DISC_RAW, 2352 * 10 + 100, 5000, ""),
                  overlay(PLAN_TARGET_DISC_USER, 2048 * 3, 2048, ""),
                  overlay(PLAN_TARGET_DISC_RAW, 2352 * 12, 1, "")};
    std::string error;
    ASSERT_TRUE(commit(p, &error)) << error;
    // This is a reference to the live state, so the checks after the second commit see the new
    // indexes without fetching it again.
    const ModRuntimeState& s = state();
    EXPECT_EQ(s.raw_write_index, (ModSectorIndex{{16, {1, 3}}}));
    EXPECT_EQ(s.user_write_index, (ModSectorIndex{{16, {2}}}));
    EXPECT_EQ(s.raw_overlay_index, (ModSectorIndex{{10, {0}}, {11, {0}}, {12, {0, 2}}}));
    EXPECT_EQ(s.user_overlay_index, (ModSectorIndex{{3, {1}}}));
    EXPECT_EQ(s.active_plan.id, p.id);
    EXPECT_EQ(s.derived_disc_path, "");

    // An empty plan commits, saves the selection and empties every index.
    ASSERT_TRUE(commit(active_plan('5'), &error)) << error;
    EXPECT_TRUE(s.raw_write_index.empty() && s.user_write_index.empty() && s.raw_overlay_index.empty() &&
                s.user_overlay_index.empty());
    EXPECT_TRUE(fs::exists(mods_ / "state.toml"));
}

TEST_F(Commit, FailedCheckKeepsThePlanAndTheSelectionFile) {
    state().stock_disc_path = (dir_ / "raw.bin").string();
    ModPlan first = active_plan('6');
    first.overlays.push_back(overlay(PLAN_TARGET_DISC_RAW, 2352 * 3 + 5, 10, ""));
    std::string error;
    ASSERT_TRUE(commit(first, &error)) << error;
    const std::string saved = read_text(mods_ / "state.toml");

    // The selection in memory now differs from the saved file. Without this change a wrong save
    // could write the same text and go unnoticed.
    state().manager.selections["someone.else"].enabled = true;
    ModPlan second = active_plan('7');
    second.overlays.push_back(overlay(PLAN_TARGET_DISC_RAW, 0, 10, std::string(64, '0')));
    EXPECT_FALSE(commit(second, &error));
    EXPECT_EQ(read_text(mods_ / "state.toml"), saved);
    EXPECT_EQ(state().active_plan.id, first.id);
    EXPECT_EQ(state().raw_overlay_index, (ModSectorIndex{{3, {0}}}));
    // Only the record of the last attempt moves on to the refused plan; the installed plan and its
    // index still belong to the first.
    EXPECT_EQ(state().last_plan.id, second.id);
}
