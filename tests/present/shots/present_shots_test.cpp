// Present shots without a window: a fake read-back stands for the window,
// a fake host for the screenshot slot. Single shots, bursts and their
// file names, the burst's clamp, a resize that ends a burst, the wait for
// a generated frame, and a failed write that leaves the older file alone.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <string>
#include <vector>

#include "platform/env.h"
#include "present/host/present_host.h"
#include "present/shots/present_shots.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {
// The tests drive the shot code frame by frame and watch it from both sides. A test puts a path in
// s_pending, the fake host's take hands it over, fake_read supplies the pixels, and complete
// appends the outcome to s_completed. Settings come from two environment variables, set through
// the fixture before the first frame of a test. The files are then looked up in a temporary
// folder, by name and in places by pixel value.
std::string s_pending;
std::vector<bool> s_completed;
u8 s_shade = 0;   // the fake window's grey: bottom row s_shade, the rows above +1 each

// Clearing the slot hands each request out once. A request that has not been taken stays in
// s_pending for a later frame.
bool take(char* path, i32 length) {
    if (s_pending.empty()) return false;
    std::snprintf(path, (size_t)length, "%s", s_pending.c_str());
    s_pending.clear();
    return true;
}
void complete(bool ok) { s_completed.push_back(ok); }

// Row 0 is the bottom of the window, as in an OpenGL read-back. Row y is filled with s_shade + y,
// so a test can tell from one byte which row and which frame it is looking at.
bool fake_read(u8* rgb, i32 w, i32 h) {
    for (i32 y = 0; y < h; ++y)
        for (i32 i = 0; i < w * 3; ++i) rgb[(size_t)y * w * 3 + i] = (u8)(s_shade + y);
    return true;
}

class PresentShots : public testing::Test {
  protected:
    void SetUp() override {
        // Static storage keeps the table alive after SetUp returns, so the installed pointer stays
        // valid until TearDown installs null.
        static const PresentHost host = {take, complete, nullptr, nullptr, nullptr, nullptr};
        present_install_host(&host);
        s_pending.clear();
        s_completed.clear();
        s_shade = 0;
        dir_ = test_temp_dir("present-shots");
    }
    void TearDown() override {
        present_shots_reset();
        present_install_host(nullptr);
        env_unset("PSX_PRESENT_SHOT_BURST");
        env_unset("PSX_PRESENT_SHOT_GENERATED");
    }
    // The reset comes after both variables are set, so that the next run starts from the new
    // values and without a burst left from the old ones.
    void settings(const char* burst, const char* generated = "") {
        env_set("PSX_PRESENT_SHOT_BURST", burst);
        env_set("PSX_PRESENT_SHOT_GENERATED", generated);
        present_shots_reset();
    }
    // The frame's three values are whether it is a generated frame, its number, and whether
    // generation is running. The default is a real frame with generation off.
    void run(i32 w = 4, i32 h = 2, PresentShotFrame frame = {false, 0, false}) {
        present_shots_run(w, h, frame, fake_read);
    }
    std::string dir_;
};

// The order of a directory walk is unspecified, so the names are sorted before they are compared.
// Folders are listed as well as files.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
}  // namespace

TEST_F(PresentShots, BurstLengthIsClampedTo240) {
    // Values are held to 0..240, and text that is not a number counts as 0, which means single
    // shots.
    const std::pair<const char*, i32> cases[] = {{"500", 240}, {"-3", 0}, {"0", 0}, {"4", 4}, {"", 0}, {"x", 0}};
    for (const auto& [text, want] : cases) {
        settings(text);
        EXPECT_EQ(present_shots_burst_length(), want) << text;
    }
}

TEST_F(PresentShots, ASingleShotWritesTheWindowTopRowFirst) {
    settings("0");
    run();
    EXPECT_TRUE(s_completed.empty()) << "nothing pending";
    s_pending = dir_ + "/shot.png";
    s_shade = 10;
    run(4, 2);
    ASSERT_EQ(s_completed, std::vector<bool>{true});
    int w = 0, h = 0, n = 0;
    u8* px = stbi_load((dir_ + "/shot.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(px[0], 11) << "the window's top row comes first";
    // Byte 12 starts the second row, after four pixels of three bytes. It is the window's bottom
    // row, with the plain shade 10.
    EXPECT_EQ(px[4 * 3], 10);
    stbi_image_free(px);
    EXPECT_EQ(files_in(dir_), std::vector<std::string>{"shot.png"}) << "no temporary file is left";

    s_pending = dir_ + "/empty.png";
    // The request is answered with a failure and not left pending, so a requester waiting for the
    // answer gets one.
    run(0, 0);
    EXPECT_EQ(s_completed.back(), false) << "an empty window";
}

TEST_F(PresentShots, AFailedWriteKeepsTheOlderFileAndLeavesNoPart) {
    settings("0");
    const std::string target = dir_ + "/kept.png";
    std::ofstream(target) << "older";
    // The parent folder does not exist, so the file cannot be created.
    s_pending = dir_ + "/missing-folder/x.png";
    run();
    EXPECT_EQ(s_completed.back(), false);
    // A folder in the target's place cannot be replaced by the shot.
    fs::create_directory(dir_ + "/taken.png");
    s_pending = dir_ + "/taken.png";
    run();
    EXPECT_EQ(s_completed.back(), false);
    // Here taken.png is the folder itself. A temporary file left by either failure would show up
    // as a third name.
    EXPECT_EQ(files_in(dir_), (std::vector<std::string>{"kept.png", "taken.png"}));
    std::ifstream in(target);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "older");
}

TEST_F(PresentShots, ABurstWritesNumberedFilesAtItsEnd) {
    settings("4");
    s_pending = dir_ + "/burst.png";
    for (int i = 0; i < 3; ++i) {
        // The shades 0, 20 and 40 tell the frames apart: the top row of frame 2 is 40 + 1 = 41,
        // which is checked in its file below.
        s_shade = (u8)(20 * i);
        run();
    }
    EXPECT_TRUE(s_completed.empty()) << "the burst is still running";
    EXPECT_TRUE(files_in(dir_).empty()) << "files are written at the end";
    // The fourth frame fills the burst. Its flag and number go into its own file name as g and
    // f77, while the real frames before it carry r and f0.
    run(4, 2, PresentShotFrame{true, 77, true});
    ASSERT_EQ(s_completed, std::vector<bool>{true});
    EXPECT_EQ(files_in(dir_), (std::vector<std::string>{"burst.png_00_r_f0.png", "burst.png_01_r_f0.png",
                                                        "burst.png_02_r_f0.png", "burst.png_03_g_f77.png"}));
    int w = 0, h = 0, n = 0;
    u8* px = stbi_load((dir_ + "/burst.png_02_r_f0.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[0], 41);
    stbi_image_free(px);
}

TEST_F(PresentShots, A500BurstTakes240Frames) {
    settings("500");
    s_pending = dir_ + "/long";
    // One frame short of the clamped length, so nothing may be reported yet. The indices run from
    // 0 to 239 and are padded to at least two digits, hence long_00 and long_239 below.
    for (int i = 0; i < 239; ++i) run(2, 1);
    EXPECT_TRUE(s_completed.empty());
    run(2, 1);
    ASSERT_EQ(s_completed, std::vector<bool>{true});
    const std::vector<std::string> files = files_in(dir_);
    ASSERT_EQ(files.size(), 240u);
    EXPECT_NE(std::find(files.begin(), files.end(), "long_239_r_f0.png"), files.end());
    EXPECT_NE(std::find(files.begin(), files.end(), "long_00_r_f0.png"), files.end());
}

TEST_F(PresentShots, AResizeEndsTheBurstNotOk) {
    settings("4");
    s_pending = dir_ + "/cut";
    run(4, 2);
    run(4, 2);
    // The third frame is 6 wide where the burst began at 4. The two frames already held are still
    // written, the new one is not, and the requester is told false.
    run(6, 2);
    ASSERT_EQ(s_completed, std::vector<bool>{false});
    EXPECT_EQ(files_in(dir_), (std::vector<std::string>{"cut_00_r_f0.png", "cut_01_r_f0.png"}));
    s_pending = dir_ + "/again";
    // This is frame one of a new burst of four, so no second answer can have come yet.
    run(6, 2);
    EXPECT_EQ(s_completed.size(), 1u) << "a new burst starts on the next request";
}

// A shot that waits for a generated frame is taken on a real frame while
// frame generation is off, so the requester does not wait for ever.
TEST_F(PresentShots, GeneratedOnlyShotsWaitOnlyWhileGenerationRuns) {
    settings("0", "1");
    s_pending = dir_ + "/gen.png";
    // The request is not used up here: the generated frame in the next call completes it without a
    // new path.
    run(4, 2, PresentShotFrame{false, 0, true});
    EXPECT_TRUE(s_completed.empty()) << "a real frame while generation runs";
    run(4, 2, PresentShotFrame{true, 3, true});
    EXPECT_EQ(s_completed, std::vector<bool>{true});
    s_pending = dir_ + "/real.png";
    run(4, 2, PresentShotFrame{false, 0, false});
    EXPECT_EQ(s_completed, (std::vector<bool>{true, true})) << "generation off: the real frame is taken";
    settings("0", "0");
    s_pending = dir_ + "/plain.png";
    // This is the same real frame that had to wait above. With the setting at "0" it is taken at
    // once.
    run(4, 2, PresentShotFrame{false, 0, true});
    EXPECT_EQ(s_completed.size(), 3u) << "\"0\" is off";
}
