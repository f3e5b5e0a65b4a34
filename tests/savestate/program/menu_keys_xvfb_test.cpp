// The save-state menu driven by keys in the game window: under Xvfb the
// default game runs in a window while xdotool presses F7 (the menu opens)
// and S (slot 0 is saved: the SAVED line, the .pst and the .thumb), then F7
// and L (the load-timing line and the LOADED line). A shell script under
// xvfb-run starts the program and sends the keys as its output shows the
// game has come that far. Skipped when xvfb-run or xdotool is missing.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>

#include "tests/support/default_game_copy.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"
#include "tests/support/gl_child_env.h"

namespace fs = std::filesystem;

namespace {

const char k_xvfb_run[] = "/usr/bin/xvfb-run";
const char k_xdotool[] = "/usr/bin/xdotool";

// Waits (about 90 s at most) for a text in a file, then presses keys.
const char k_script[] = R"(
wait_for() {
  i=0
  while ! grep -q "$1" "$2" 2>/dev/null; do
    i=$((i + 1)); [ $i -gt 900 ] && return 1; sleep 0.1
  done
}
./corvane --memcard-dir cards --renderer software >out.txt 2>err.txt &
pid=$!
wait_for 'saved run' err.txt || { kill $pid; exit 11; }
wid=$(xdotool search --sync --onlyvisible --name 'Corvane Demo' | head -n 1)
xdotool windowfocus --sync "$wid"
xdotool key F7; sleep 1; xdotool key s
wait_for 'savestate: SAVED' out.txt || { kill $pid; exit 12; }
sleep 1
xdotool key F7; sleep 1; xdotool key l
wait_for 'savestate: LOADED' out.txt || { kill $pid; exit 13; }
sleep 1
kill $pid
wait $pid
exit 0
)";

std::string text_of(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SaveStateMenuKeys, F7ThenSSavesAndF7ThenLLoads) {
    if (!fs::exists(k_xvfb_run) || !fs::exists(k_xdotool)) GTEST_SKIP() << "needs xvfb-run and xdotool";
    const fs::path dir = test_temp_dir("savestate-menu-keys");
    if (!default_game_copy(dir.string())) GTEST_SKIP() << "the build has no default game";
    const std::vector<std::string> env = {
        "PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "PSX_HOST_REFRESH_HZ=60", gl_child_sanitizer_options()};
    const ProgramRun run = run_under_xvfb("/bin/sh", {"-c", k_script}, env, dir.string(), "-screen 0 800x600x24");
    const std::string out = text_of(dir / "out.txt"), err = text_of(dir / "err.txt");
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err << out << err;
    const std::string slot = (dir / "cards" / "openbios" / "state_80011540_slot00").string();
    EXPECT_TRUE(std::regex_search(out, std::regex("savestate: SAVED slot 0 @ pc=0x[0-9A-F]{8} -> " + slot + "\\.pst\n")))
        << out;
    EXPECT_TRUE(fs::exists(slot + ".pst"));
    EXPECT_TRUE(fs::exists(slot + ".thumb"));
    EXPECT_NE(err.find("savestate: load_timing read=0.0 "), std::string::npos) << err;
    EXPECT_TRUE(std::regex_search(out, std::regex("savestate: LOADED slot 0 -> resuming pc=0x[0-9A-F]{8} \\(boot=")))
        << out;
    fs::remove_all(dir);
}

}  // namespace
