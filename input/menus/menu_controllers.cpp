// The Controllers menu (F8): for player 1 or 2, the device that plays the
// pad, the pages of pad inputs to bind by pressing, the pad mode and the
// stick deadzone. Every change goes into the port ini's player keys, the
// player slots are reloaded from them at once, and the file is written.
#include "input/host/gamepad_sdl.h"
#include "input/mapping/input_map.h"
#include "input/host/input_player.h"
#include "input/menus/menu_box.h"
#include "input/menus/menu_boxes.h"
#include "input/menus/menu_capture.h"
#include "input/menus/menu_host.h"

#include <string>
#include <vector>

namespace {
constexpr int k_fixed_devices = 3;    // Automatic controller, Keyboard, None
constexpr int k_inputs_per_page = 6;
constexpr int k_pages = INPUT_PAD_INPUT_COUNT / k_inputs_per_page;

void set_player_key(int player, const char* field, const std::string& value) {
    const std::string key = "player" + std::to_string(player) + "." + field;
    menu_host().ini_set(key.c_str(), value.c_str());
}

// The change is live at once and stored.
void apply_change() {
    menu_host().reload_players();
    menu_store_port_settings();
}

void choose_device(int player) {
    std::vector<std::string> buttons = {"Automatic controller", "Keyboard", "None"};
    std::vector<int> positions;   // device list position of each gamepad button
    const int count = gamepad_device_count();
    for (int i = 0; i < count; ++i) {
        if (!gamepad_device_is_gamepad(i)) continue;
        const char* name = gamepad_device_name(i);
        buttons.push_back(std::to_string(positions.size() + 1) + ": " + (name && *name ? name : "Controller"));
        positions.push_back(i);
    }
    buttons.push_back("Cancel");
    const i32 c = menu_show_choice("Choose controller", "Connect your wired PS4 controller before opening this list.",
                                   buttons);
    if (c < 0 || c >= k_fixed_devices + (i32)positions.size()) return;
    // A listed gamepad is an automatic slot that prefers that device; its
    // GUID is read again from the list as it stands now.
    char guid[GAMEPAD_GUID_TEXT_SIZE] = "";
    if (c >= k_fixed_devices) gamepad_device_guid_text(positions[(size_t)(c - k_fixed_devices)], guid);
    set_player_key(player, "kind", c == 1 ? "1" : c == 2 ? "0" : "2");
    set_player_key(player, "guid", guid);
    apply_change();
}

void pad_mode(int player) {
    const i32 c = menu_show_choice("PS1 pad mode", "Older games may require Digital mode.", {"Analog", "Digital", "Cancel"});
    if (c != 0 && c != 1) return;
    set_player_key(player, "mode", c == 0 ? "1" : "2");
    apply_change();
}

void deadzone(int player) {
    const i32 c = menu_show_choice("Deadzone", "Choose stick deadzone", {"5%", "10%", "15%", "20%", "Cancel"});
    if (c < 0 || c > 3) return;
    set_player_key(player, "deadzone", std::to_string((c * 32767 + 32767) / 20));   // 1638, 3276, 4915, 6553
    apply_change();
}

void map_buttons(int player) {
    int page = 0;
    for (;;) {
        std::vector<std::string> buttons;
        for (int i = 0; i < k_inputs_per_page; ++i) buttons.push_back(input_pad_input_name(page * k_inputs_per_page + i));
        buttons.push_back("Next page");
        buttons.push_back("Back");
        const i32 c = menu_show_choice("Map buttons", "Choose a PS1 button or stick direction.", buttons);
        if (c < 0 || c > k_inputs_per_page) return;   // closed or Back
        if (c == k_inputs_per_page) {
            page = (page + 1) % k_pages;
            continue;
        }
        if (!input_player_slot(player)->gamepad) {
            menu_show_info("Select a connected controller first.");
            continue;
        }
        menu_capture_binding(player, input_pad_input_name(page * k_inputs_per_page + c));
    }
}

std::string player_message(const InputPlayerSlot* slot) {
    const char* name = slot->gamepad ? gamepad_name(slot->gamepad) : nullptr;
    const std::string device = name && *name                          ? name
                               : slot->kind == INPUT_KIND_KEYBOARD ? "Keyboard"
                                                                    : "No controller connected";
    const char* mode = slot->mode == INPUT_MODE_DIGITAL ? "Digital" : "Analog";
    const int percent = slot->deadzone * 100 / 32767;
    return "Device: " + device + "\nMode: " + mode + "\nDeadzone: " + std::to_string(percent) + "%";
}
}  // namespace

void menu_run_controller_menu() {
    const i32 player = menu_show_choice("Controllers", "Select player", {"Player 1", "Player 2", "Back"});
    if (player != 0 && player != 1) return;
    // Leaving the player box leaves the whole menu.
    const std::string title = "Player " + std::to_string(player + 1);
    for (;;) {
        const std::string message = player_message(input_player_slot(player));
        const i32 c = menu_show_choice(title.c_str(), message.c_str(),
                                       {"Choose device", "Map buttons", "Pad mode", "Deadzone", "Back"});
        switch (c) {
        case 0: choose_device(player); break;
        case 1: map_buttons(player); break;
        case 2: pad_mode(player); break;
        case 3: deadzone(player); break;
        default: return;
        }
    }
}
