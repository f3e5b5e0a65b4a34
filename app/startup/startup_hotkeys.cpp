// The in-game hotkeys at start-up: the host key map, the fullscreen mode
// the Fullscreen key enters, and what the menus behind the fixed keys and
// the save-state menu use.
#include "app/host/menu_hooks.h"
#include "app/options/paths.h"
#include "app/options/run_options.h"
#include "app/host/savestate_menu_hooks.h"
#include "app/startup/startup_state.h"
#include "input/mapping/host_keymap.h"
#include "input/menus/menu_hotkeys.h"

#include <filesystem>
#include <system_error>

// config.ini beside the executable, else in the working directory, else
// the built-in keys.
static void load_host_keymap(const StartupState& s) {
    std::error_code ec;
    const std::filesystem::path beside = host_get_executable_dir(s.program) / "config.ini";
    if (std::filesystem::exists(beside, ec)) {
        menu_load_host_keymap(beside.string().c_str());
    } else if (std::filesystem::exists("config.ini", ec)) {
        menu_load_host_keymap("config.ini");
    } else {
        menu_load_host_keymap(nullptr);
    }
}

void startup_setup_hotkeys(const StartupState& s) {
    load_host_keymap(s);
    menu_set_preferred_fullscreen_mode(host_run_options().fullscreen);
    host_install_menu_hooks();
    host_install_savestate_menu_hooks();
}
