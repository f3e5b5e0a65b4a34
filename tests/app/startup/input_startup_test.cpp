// The input mapping files at a windowed start: written beside the program on
// the first start, read on the next, with the default gamepad mapping and
// keyboard map in force both times. The program's folder comes from the
// running executable, so the test runs a copy of this test program from a
// scratch folder as its own child.
#include "app/options/frontend_mode.h"
#include "app/options/run_options.h"
#include "platform/port_ini.h"
#include "app/startup/startup_state.h"
#include "gpu/renderer/renderer.h"
#include "input/mapping/input_map.h"
#include "input/host/input_player.h"
#include "input/mapping/keybind.h"
#include "platform/exe_dir.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;

namespace {
const char k_child_switch[] = "CORVANE_TEST_INPUT_STARTUP_CHILD";

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace

// The child's half: a windowed start-up stretch (hidden window, SDL's dummy
// video driver) with the port ini beside the program.
TEST(InputStartupChild, WindowedStartLoadsTheInputFiles) {
    if (!std::getenv(k_child_switch)) GTEST_SKIP() << "runs only as the child of InputStartup";
    host_read_port_ini(&host_port_ini(), platform_exe_dir() + "ostrand-port.ini");
    host_set_frontend_mode(FrontendMode{false, false, true});
    // SDL's dummy video driver has no OpenGL: the settings choose software.
    host_run_options().renderer = RENDERER_SOFTWARE;
    StartupState st;
    ASSERT_TRUE(startup_devices_and_frontend(&st));

    MappingEntry* cross = input_mapping_find(input_default_mapping(), "cross");
    ASSERT_EQ(cross->sources.size(), 1u);
    EXPECT_EQ(cross->sources[0], (MappingSource{MAPPING_SOURCE_BUTTON, 0}));
    EXPECT_EQ(input_mapping_find(input_default_mapping(), "ls_up")->sources[0],
              (MappingSource{MAPPING_SOURCE_AXIS_NEG, 1}));
    for (int p = 0; p < KEYBIND_PLAYER_COUNT; ++p) {
        EXPECT_EQ(keybind_table().players[p][4].primary, 27) << p;    // cross on X
        EXPECT_EQ(keybind_table().players[p][14].primary, 40) << p;   // start on Return
    }
    // Player 1 plays the keyboard by default; the port ini makes player 2 a
    // keyboard player too and gives one device its own cross.
    EXPECT_EQ(input_player_slot(0)->kind, INPUT_KIND_KEYBOARD);
    EXPECT_EQ(input_player_slot(1)->kind, INPUT_KIND_KEYBOARD);
    EXPECT_EQ(input_player_slot(1)->mode, INPUT_MODE_DIGITAL);
    EXPECT_EQ(input_global_deadzone(), 3277);
    ASSERT_NE(input_device_mapping("0300ff"), nullptr);
    EXPECT_EQ(input_mapping_find(input_device_mapping("0300ff"), "cross")->sources[0],
              (MappingSource{MAPPING_SOURCE_BUTTON, 1}));
}

TEST(InputStartup, FirstStartWritesBothFilesAndTheNextReadsThem) {
    fs::path dir = fs::path(test_temp_dir("input-startup")) / "corvane run";
    fs::create_directories(dir);
    place_program_file(platform_exe_path(), (dir / "corvane").string());
    std::ofstream(dir / "ostrand-port.ini", std::ios::binary) << "player1.kind=1\nplayer1.mode=2\nmap.0300ff.cross=b\n";
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                          std::string(k_child_switch) + "=1"};
    const std::vector<std::string> args = {"--gtest_filter=InputStartupChild.*"};
    const std::string keybinds = (dir / "keybinds.ini").string();

    ProgramRun first = run_program((dir / "corvane").string(), args, env, dir.string());
    EXPECT_EQ(first.exit_code, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("[Keybinds] Wrote " + keybinds + "\n"), std::string::npos) << first.out;
    EXPECT_EQ(first.out.find("[Keybinds] Loaded"), std::string::npos) << first.out;
    std::string input_ini = read_file(dir / "input.ini");
    EXPECT_EQ(input_ini.rfind("; Corvane input mapping.", 0), 0u) << input_ini;
    EXPECT_NE(input_ini.find("\nrs_right = rightx+\n"), std::string::npos) << input_ini;
    std::string keys = read_file(keybinds);
    EXPECT_NE(keys.find("[player5]\nup        = Up\n"), std::string::npos) << keys;   // the default keys, written out

    ProgramRun next = run_program((dir / "corvane").string(), args, env, dir.string());
    EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
    EXPECT_NE(next.out.find("[Keybinds] Loaded " + keybinds + "\n"), std::string::npos) << next.out;
    EXPECT_EQ(next.out.find("[Keybinds] Wrote"), std::string::npos) << next.out;
    EXPECT_EQ(read_file(dir / "input.ini"), input_ini);
    EXPECT_EQ(read_file(keybinds), keys);
    fs::remove_all(dir.parent_path());
}

// The deadzones handed to the players: a player without one takes the
// configured deadzone (3277 when that is unset too), values above 32767 are
// cut, and player 1's is the global deadzone.
TEST(InputStartup, DeadzonesFallBackToTheConfiguredOneAndPlayerOneRulesTheGlobal) {
    struct Case {
        int configured, p1, p2;
        int want_p1, want_p2;
    };
    const Case cases[] = {
        {-1, -1, -1, 3277, 3277},      {5000, -1, -1, 5000, 5000}, {5000, 1000, -1, 1000, 5000},
        {-1, 40000, 2000, 32767, 2000}, {40000, -1, 0, 32767, 0},
    };
    for (const Case& c : cases) {
        RunOptions o;
        o.global_deadzone = c.configured;
        o.pad_deadzone[0] = c.p1;
        o.pad_deadzone[1] = c.p2;
        startup_hand_over_deadzones(o);
        const std::string what = std::to_string(c.configured) + " " + std::to_string(c.p1) + " " + std::to_string(c.p2);
        EXPECT_EQ(input_player_slot(0)->deadzone, c.want_p1) << what;
        EXPECT_EQ(input_player_slot(1)->deadzone, c.want_p2) << what;
        EXPECT_EQ(input_global_deadzone(), c.want_p1) << what;
    }
    input_set_global_deadzone(3277);
    for (int i = 0; i < 2; ++i) *input_player_slot(i) = InputPlayerSlot{};
}
