// The players and the input mapping files at start-up.
#include "app/options/paths.h"
#include "platform/port_ini.h"
#include "app/options/run_options.h"
#include "app/startup/startup_state.h"
#include "input/host/input_gamepad.h"
#include "input/mapping/input_map.h"
#include "input/mapping/input_map_file.h"
#include "input/host/input_player.h"
#include "input/host/input_sampling.h"
#include "input/pads/pad.h"
#include "input/pads/pad_session.h"
#include "savestate/pad_record.h"

#include <algorithm>
#include <cctype>

namespace {
constexpr int k_default_deadzone = 3277;

// A player's settings text: "none"/empty, "auto", "gamepad"/"controller",
// "keyboard", or the name of one gamepad device.
void fill_player(int index, const std::string& text, int mode) {
    InputPlayerSlot* slot = input_player_slot(index);
    std::string trimmed = input_trim_whitespace(text);
    std::string word = trimmed;
    for (char& c : word) c = (char)std::tolower((unsigned char)c);
    if (word.empty() || word == "none") {
        slot->kind = INPUT_KIND_NONE;
        trimmed.clear();
    } else if (word == "auto" || word == "gamepad" || word == "controller") {
        slot->kind = INPUT_KIND_GAMEPAD;
        trimmed.clear();
    } else if (word == "keyboard") {
        slot->kind = INPUT_KIND_KEYBOARD;
        trimmed.clear();
    } else {
        slot->kind = INPUT_KIND_GAMEPAD;
    }
    input_player_set_device(slot, trimmed.c_str());
    slot->mode = mode;
    slot->preferred_instance = -1;
}

}  // namespace

void startup_hand_over_deadzones(const RunOptions& o) {
    // The configured deadzone is the default of a player who sets none;
    // player 1's value also rules devices read without a slot.
    const int fallback = o.global_deadzone < 0 ? k_default_deadzone : std::min(o.global_deadzone, 32767);
    auto player = [fallback](int dz) { return dz < 0 ? fallback : std::min(dz, 32767); };
    input_player_slot(0)->deadzone = player(o.pad_deadzone[0]);
    input_player_slot(1)->deadzone = player(o.pad_deadzone[1]);
    input_set_global_deadzone(input_player_slot(0)->deadzone);
}

void startup_fill_players(const StartupState&) {
    const RunOptions& o = host_run_options();
    fill_player(0, o.pad_device_set[0] ? o.pad_device[0] : "keyboard", o.pad_mode[0]);
    fill_player(1, o.pad_device_set[1] ? o.pad_device[1] : "none", o.pad_mode[1]);
}

void startup_setup_pads(const StartupState& s) {
    input_pad_session_install(&netplay_pad_session_ops());
    input_set_player_count(s.game && s.game->players > 1 ? 2 : 1);
    input_set_anti_deadzone(s.game && s.game->runtime.anti_deadzone_set ? s.game->runtime.anti_deadzone : 0);
    if (s.net.enabled) {
        pad_reset_ports();
        return;
    }
    const InputPlayerSlot* p1 = input_player_slot(0);
    const InputPlayerSlot* p2 = input_player_slot(1);
    pad_set_connected(0, input_dev_input_enabled() || p1->kind != INPUT_KIND_NONE);
    pad_set_connected(1, p2->kind != INPUT_KIND_NONE);
    for (u32 port = 0; port < 2; ++port) {
        const InputPlayerSlot* p = port == 0 ? p1 : p2;
        pad_set_analog(port, p->mode == INPUT_MODE_ANALOG, 0x80, 0x80, 0x80, 0x80);
        pad_set_dualshock(port, p->mode != INPUT_MODE_DIGITAL);
    }
}

void startup_load_input(const StartupState& s) {
    // The mapping files sit beside the executable (the keyboard bindings
    // too: the folder is handed on with its trailing separator).
    input_load_mapping_ini((host_get_executable_dir(s.program).string() + "/").c_str());
    startup_hand_over_deadzones(host_run_options());
    input_load_player_settings(host_port_ini());
}
