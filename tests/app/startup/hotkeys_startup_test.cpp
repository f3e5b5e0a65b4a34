// The in-game event handling where it meets the application: closing the
// window ends the run through the orderly shutdown with exit code 0 and a
// run report naming the window, start-up takes config.ini from beside
// the program, else from the working directory, and hands the menus the
// application's window, port ini and player reload.
#include "app/crash/crash.h"
#include "app/crash/crash_report.h"
#include "app/frame/host_hook.h"
#include "app/host/menu_hooks.h"
#include "app/options/paths.h"
#include "platform/port_ini.h"
#include "app/options/run_options.h"
#include "app/startup/startup_state.h"
#include "input/mapping/host_keymap.h"
#include "input/host/input_player.h"
#include "input/cards/memcard.h"
#include "input/menus/menu_events.h"
#include "input/menus/menu_hotkeys.h"
#include "input/menus/menu_host.h"
#include "tests/support/json_query.h"
#include "tests/support/test_paths.h"

#include <SDL.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Each test gets its own scratch folder. TearDown undoes the process-wide settings these tests
// share: the working directory, the executable folder override and the host keymap. The run
// options, port ini, player slot and menu host are not covered, so a test that changes them puts
// them back in its last lines.
class HotkeysStartup : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = test_temp_dir("hotkeys_startup");
        old_cwd_ = fs::current_path();
    }
    void TearDown() override {
        // Leaving the scratch folder comes first: a test may have moved into it or into a
        // subfolder, and remove_all below would otherwise delete the current directory.
        fs::current_path(old_cwd_);
        host_override_executable_dir(fs::path());
        menu_load_host_keymap(nullptr);
        fs::remove_all(dir_);
    }
    fs::path dir_, old_cwd_;
};

// A file that cannot be opened gives an empty vector and no error, so check the size before
// indexing into the result.
std::vector<u8> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

TEST_F(HotkeysStartup, ClosingTheWindowSavesTheCardsAndExitsZeroNamingTheWindow) {
    // The block runs in a child process, so its change of folder, its crash handlers and its exit
    // leave this process alone. The parent learns the outcome from the exit code and from the
    // files left in dir_.
    EXPECT_EXIT(
        {
            fs::current_path(dir_);
            crash_install_writers();
            crash_install_handlers();
            host_install_menu_hooks();   // the event loop's shutdown is the application's
            load_memory_cards(dir_.string().c_str(), nullptr);
            u8 sector[MEMCARD_SECTOR_SIZE];
            std::memset(sector, 0x5A, sizeof sector);
            card_write_sector(0, 7, sector);   // the guest's last write, not yet on disk
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
            if (SDL_Init(SDL_INIT_VIDEO) != 0) std::exit(3);
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            menu_process_events();
            std::exit(4);   // not reached
        },
        testing::ExitedWithCode(0), "");
    // The reason shows that the report came from an ordinary exit; the origin shows what asked for
    // that exit.
    JsonQuery q = json_query((dir_ / CRASH_REPORT_FILE).string(), {"r['reason']", "r['exit_origin']"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "atexit");
    EXPECT_EQ(q.values[1], "sdl_window_close");
    const std::vector<u8> card = read_bytes(dir_ / "card1.mcd");
    ASSERT_EQ(card.size(), MEMCARD_SIZE);
    // Sector 7 covers bytes 7 * MEMCARD_SECTOR_SIZE up to 8 * MEMCARD_SECTOR_SIZE - 1; its first
    // and last byte are checked to see that the whole sector reached the disk.
    EXPECT_EQ(card[7 * MEMCARD_SECTOR_SIZE], 0x5A);
    EXPECT_EQ(card[8 * MEMCARD_SECTOR_SIZE - 1], 0x5A);
}

// The two files bind the same action to different keys, so the key found tells which file was
// read. Deleting them one at a time walks down the order: F1 from the program's folder, F2 from
// the working directory, then the default F6.
TEST_F(HotkeysStartup, ConfigIniBesideTheProgramElseInTheWorkingDirectory) {
    const fs::path program = dir_ / "program";
    const fs::path work = dir_ / "work";
    fs::create_directories(program);
    fs::create_directories(work);
    host_override_executable_dir(program);
    fs::current_path(work);
    std::ofstream(program / "config.ini") << "[KeyMap]\nScanlines = F1\n";
    std::ofstream(work / "config.ini") << "[KeyMap]\nScanlines = F2\n";
    StartupState st;
    host_run_options().fullscreen = 2;

    // The entry is looked up again on every call, so each check sees the keymap as the latest
    // set-up left it.
    auto scanlines_key = [] { return menu_host_keymap_entry(HOST_ACTION_SCANLINES)->bindings[0].keycode; };
    startup_setup_hotkeys(st);
    EXPECT_EQ(scanlines_key(), SDLK_F1);
    EXPECT_EQ(menu_preferred_fullscreen_mode(), 2);
    fs::remove(program / "config.ini");
    startup_setup_hotkeys(st);
    EXPECT_EQ(scanlines_key(), SDLK_F2);
    fs::remove(work / "config.ini");
    startup_setup_hotkeys(st);
    EXPECT_EQ(scanlines_key(), SDLK_F6);

    host_run_options().fullscreen = 0;
    menu_hotkeys_reset();
}

TEST_F(HotkeysStartup, StartUpHandsTheMenusTheWindowThePortIniAndThePlayerReload) {
    host_override_executable_dir(dir_);
    const std::string ini = (dir_ / "ostrand-port.ini").string();
    // Nothing has written this file yet. The path given here is the one ini_path() must report and
    // ini_write() must create.
    host_read_port_ini(&host_port_ini(), ini);
    SDL_Window* const fake_window = reinterpret_cast<SDL_Window*>(0x1000);   // only compared
    host_set_game_window(fake_window);
    host_run_options().requested_scale = 6;
    *input_player_slot(0) = InputPlayerSlot{};
    StartupState st;
    startup_setup_hotkeys(st);

    const MenuHostOps& m = menu_host();
    EXPECT_EQ(m.window(), fake_window);
    EXPECT_EQ(m.ini_path(), ini);
    EXPECT_EQ(m.internal_scale(), 6);
    // Values set through the menu's hook are read back once through the hook and once from the
    // application's settings, which shows that both work on the same store.
    m.ini_set("player0.kind", "1");
    m.ini_set("player0.deadzone", "4915");
    EXPECT_EQ(m.ini_get("player0.kind"), "1");
    EXPECT_EQ(host_port_ini_get(host_port_ini(), "player0.deadzone", ""), "4915");
    // The slot was cleared above, so the kind and deadzone checked next can only come from the two
    // strings just set.
    m.reload_players();
    EXPECT_EQ(input_player_slot(0)->kind, INPUT_KIND_KEYBOARD);
    EXPECT_EQ(input_player_slot(0)->deadzone, 4915);
    ASSERT_TRUE(m.ini_write());
    EXPECT_TRUE(fs::exists(ini));

    // The window pointer is made up, so it must not stay where later code in this process could
    // take it for a real window.
    host_set_game_window(nullptr);
    host_port_ini() = PortIniSettings{};
    host_run_options().requested_scale = 1;
    *input_player_slot(0) = InputPlayerSlot{};
    menu_install_host(nullptr);
}
