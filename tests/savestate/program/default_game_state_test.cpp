// The default game saved and loaded by the program itself: run A saves
// slot 0 after frame 300 (CORVANE_SAVE_AFTER_FRAMES) and ends at frame 600;
// run B loads slot 0 at start-up (PSX_LOAD_SLOT) and ends at frame 300.
// Both went 300 frames past the same instant, so both end on the same VRAM.
// Headless, and in a window on the software present path under Xvfb (with
// fewer frames: save after 100, end at 140, and 40 frames after the load).
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

#include "tests/support/default_game_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"
#include "tests/support/gl_child_env.h"

namespace fs = std::filesystem;

namespace {

const char k_xvfb_run[] = "/usr/bin/xvfb-run";

std::string vram_crc(const std::string& out, const char* frame) {
    const std::string key = std::string("corvane: exit after frame ") + frame + ": vram_crc32=";
    const size_t at = out.find(key);
    return at == std::string::npos ? "" : out.substr(at + key.size(), 8);
}

class DefaultGameState : public default_game::DefaultGameFolder {
  protected:
    // Run A then run B on the same card folder.
    void pair(bool window, ProgramRun* a, ProgramRun* b) {
        const std::string cards = (dir_ / (window ? "cards-window" : "cards")).string();
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "SDL_AUDIODRIVER=dummy"};
        std::vector<std::string> args = {"--memcard-dir", cards};
        if (window) {
            env.insert(env.end(), {"SDL_VIDEODRIVER=x11", "PSX_HOST_REFRESH_HZ=60",
                                   gl_child_sanitizer_options()});
            args.insert(args.end(), {"--renderer", "software"});
        } else {
            args.push_back("--headless");
        }
        auto run = [&](std::vector<std::string> extra) {
            std::vector<std::string> e = env;
            e.insert(e.end(), extra.begin(), extra.end());
            return window ? run_under_xvfb((dir_ / "corvane").string(), args, e, dir_.string(), "-screen 0 800x600x24")
                          : run_program((dir_ / "corvane").string(), args, e, dir_.string());
        };
        // Windowed runs are slow under the sanitizers: the game has booted by
        // frame 100 and 40 frames on are enough to tell two pictures apart.
        const std::string save = window ? "100" : "300", last = window ? "140" : "600", after = window ? "40" : "300";
        *a = run({"CORVANE_SAVE_AFTER_FRAMES=" + save, "CORVANE_EXIT_AFTER_FRAMES=" + last});
        *b = run({"PSX_LOAD_SLOT=0", "CORVANE_EXIT_AFTER_FRAMES=" + after, "PSX_POST_LOAD_PROBE=1"});
        slot_ = cards + "/openbios/state_80011540_slot00";
    }
    std::string slot_;
};

TEST_F(DefaultGameState, ALoadedStateGoesOnAsTheSavedRunDid) {
    ProgramRun a, b;
    pair(false, &a, &b);
    ASSERT_EQ(a.exit_code, 0) << a.out << a.err;
    ASSERT_EQ(b.exit_code, 0) << b.out << b.err;
    EXPECT_TRUE(std::regex_search(a.out, std::regex("\nsavestate: SAVED slot 0 @ pc=0x[0-9A-F]{8} -> " + slot_ + "\\.pst\n")))
        << a.out;
    EXPECT_TRUE(fs::file_size(slot_ + ".pst") > 0);
    EXPECT_EQ(fs::file_size(slot_ + ".thumb"), 12u + 4u * 128u * 96u);
    EXPECT_NE(b.out.find("corvane: PSX_LOAD_SLOT=0 staged\n"), std::string::npos) << b.out;
    EXPECT_TRUE(std::regex_search(
        b.out, std::regex("\nsavestate: LOADED slot 0 -> resuming pc=0x[0-9A-F]{8} \\(boot=[0-9.]+ frontend=[0-9.]+ "
                          "poll_total=[0-9.]+ ms\\)\n")))
        << b.out;
    EXPECT_NE(b.err.find("savestate: load_timing read=0.0 inflate="), std::string::npos) << b.err;
    // The post-load probe reports from the load on.
    EXPECT_NE(b.err.find("cdrom: savestate boost armed for 180 vblanks (delay cap 4096)\n"), std::string::npos) << b.err;
    EXPECT_NE(b.err.find("post_load_probe #1: "), std::string::npos) << b.err;
    const std::string crc = vram_crc(a.out, "600");
    ASSERT_FALSE(crc.empty()) << a.out;
    EXPECT_EQ(vram_crc(b.out, "300"), crc) << "run B did not go on from the saved frame";
}

TEST_F(DefaultGameState, TheSamePairInAWindow) {
    if (!fs::exists(k_xvfb_run)) GTEST_SKIP() << "xvfb-run is not installed";
    ProgramRun a, b;
    pair(true, &a, &b);
    ASSERT_EQ(a.exit_code, 0) << a.out << a.err;
    ASSERT_EQ(b.exit_code, 0) << b.out << b.err;
    EXPECT_NE(a.out.find("savestate: SAVED slot 0 @ pc="), std::string::npos) << a.out;
    EXPECT_NE(b.out.find("savestate: LOADED slot 0 -> resuming pc="), std::string::npos) << b.out;
    const std::string crc = vram_crc(a.out, "140");
    ASSERT_FALSE(crc.empty()) << a.out;
    EXPECT_EQ(vram_crc(b.out, "40"), crc);
}

}  // namespace
