// A key pressed in the game window reaches the pad port: a windowed start
// under Xvfb, with xdotool holding X (cross in the default keyboard map)
// and letting it go while the VBlank hook runs. The program's folder comes
// from the running executable (the input files are written beside it), so
// the test runs a copy of this test program from a scratch folder, under
// xvfb-run, as its own child. Skipped when xvfb-run or xdotool is missing.
#include "app/options/frontend_mode.h"
#include "app/frame/host_hook.h"
#include "app/options/run_options.h"
#include "app/startup/shutdown.h"
#include "app/startup/startup_state.h"
#include "input/pads/pad.h"
#include "platform/exe_dir.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"
#include "tests/support/gl_child_env.h"

#include <SDL.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
const char k_child_switch[] = "CORVANE_TEST_PAD_KEYS_CHILD";
const char k_xdotool[] = "/usr/bin/xdotool";
const char k_xvfb_run[] = "/usr/bin/xvfb-run";
const char k_title[] = "corvane pad keys";

ProgramRun xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> env;
    for (const char* keep : {"DISPLAY", "XAUTHORITY"})
        if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    return run_program(k_xdotool, args, env, "");
}

// Runs the VBlank hook until port 0's buttons read `want` (about 5 s at most).
bool hook_until(u16 want) {
    for (int frame = 0; frame < 500; ++frame) {
        host_vblank_hook();
        if (pad_get_buttons(0) == want) return true;
        SDL_Delay(10);
    }
    return false;
}
}  // namespace

TEST(PadKeysChild, AKeyInTheWindowReachesThePadPort) {
    if (!std::getenv(k_child_switch)) GTEST_SKIP() << "runs only as the child of PadKeys";
    host_set_frontend_mode(FrontendMode{});
    StartupState st;
    netplay_default_settings(&st.net);
    host_run_options().window_title = k_title;
    host_run_options().window_title_set = true;
    ASSERT_TRUE(startup_devices_and_frontend(&st));   // player 1 plays the keyboard, port 1 is theirs
    ASSERT_NE(host_game_window(), nullptr);
    host_vblank_hook();

    ProgramRun focus = xdotool({"search", "--sync", "--name", std::string("^") + k_title + "$", "windowfocus", "--sync"});
    ASSERT_EQ(focus.exit_code, 0) << focus.out << focus.err;
    ASSERT_TRUE(hook_until(0xFFFF));
    ProgramRun down = xdotool({"keydown", "x"});
    ASSERT_EQ(down.exit_code, 0) << down.err;
    EXPECT_TRUE(hook_until(0xBFFF)) << "cross never pressed: " << std::hex << pad_get_buttons(0);
    ProgramRun up = xdotool({"keyup", "x"});
    ASSERT_EQ(up.exit_code, 0) << up.err;
    EXPECT_TRUE(hook_until(0xFFFF)) << "cross never released: " << std::hex << pad_get_buttons(0);
    host_frontend_teardown();
}

TEST(PadKeys, AKeySentToTheWindowUnderXvfbPressesCross) {
    if (!fs::exists(k_xdotool) || !fs::exists(k_xvfb_run)) GTEST_SKIP() << "needs xvfb-run and xdotool";
    fs::path dir = fs::path(test_temp_dir("pad-keys")) / "run";
    fs::create_directories(dir);
    place_program_file(platform_exe_path(), (dir / "corvane").string());
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", gl_child_sanitizer_options(),
                                          std::string(k_child_switch) + "=1"};
    ProgramRun run = run_under_xvfb((dir / "corvane").string(), {"--gtest_filter=PadKeysChild.*"}, env, dir.string());
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
    fs::remove_all(dir.parent_path());
}
