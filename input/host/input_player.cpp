/*
 * Owns the two player slots and fills them from the port ini. Each slot's own keys are applied
 * first, then the mapping overrides, and the controllers are opened last so that they see the
 * final settings. Other code works on the same static records through the pointers handed out
 * here.
 */
#include "input/host/input_player.h"

#include "platform/port_ini.h"
#include "input/host/input_gamepad.h"
#include "input/mapping/input_map.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {
InputPlayerSlot s_slots[2];

std::string player_key(int index, const char* field) { return "player" + std::to_string(index) + "." + field; }

// A new kind drops the gamepad the slot had: its rumble is stopped first
// when a motor may still run.
void close_slot_gamepad(InputPlayerSlot* slot) {
    if (slot->gamepad) {
        input_host().close_gamepad(slot->gamepad, slot->rumble_small != 0 || slot->rumble_large != 0);
        slot->gamepad = nullptr;
        slot->instance_id = -1;
    }
    // Cleared even when no gamepad was open, so the new kind starts without old wheel or rumble
    // state.
    slot->wheel = 0;
    slot->rumble_small = slot->rumble_large = 0;
    slot->rumble_book[0] = slot->rumble_book[1] = 0;
}

void load_slot(const PortIniSettings& ini, int index) {
    InputPlayerSlot* slot = &s_slots[index];
    std::string guid = host_port_ini_get(ini, player_key(index, "guid").c_str(), "");
    std::string kind_key = player_key(index, "kind");
    // The guid is applied only together with a kind; a guid key on its own changes nothing.
    if (!host_port_ini_get(ini, kind_key.c_str(), "").empty()) {
        close_slot_gamepad(slot);
        slot->kind = std::clamp(host_port_ini_get_int(ini, kind_key.c_str(), slot->kind), 0, 2);
        input_player_set_device(slot, guid.c_str());
        // Forgets the instance last opened, so the next choice goes by the device text.
        slot->preferred_instance = -1;
    }
    slot->deadzone = std::clamp(host_port_ini_get_int(ini, player_key(index, "deadzone").c_str(), slot->deadzone), 0, 32767);
    int mode = host_port_ini_get_int(ini, player_key(index, "mode").c_str(), slot->mode);
    // Only two modes can result: 2 stays digital, and every other number, 0 included, becomes
    // analog.
    slot->mode = mode == INPUT_MODE_DIGITAL ? INPUT_MODE_DIGITAL : INPUT_MODE_ANALOG;
}

// "map.<guid>.<input>" = sources: the device's mapping (created from the
// default one when missing) gets that one input rebound.
void apply_map_override(const std::string& key, const std::string& value) {
    // The search starts past "map.": in "map.abc.up" the dot is found at 7, giving device "abc"
    // and input "up".
    size_t dot = key.find('.', 4);
    if (dot == std::string::npos) return;
    GamepadMapping* m = input_device_mapping_get_or_create(key.substr(4, dot - 4));
    input_mapping_set(m, key.c_str() + dot + 1, value);
}
}  // namespace

InputPlayerSlot* input_player_slot(int index) { return index == 0 || index == 1 ? &s_slots[index] : nullptr; }

void input_player_set_device(InputPlayerSlot* slot, const char* text) {
    if (!slot) return;
    // One byte is held back for the terminator; null text gives an empty device.
    size_t n = text ? std::min(std::strlen(text), sizeof slot->device - 1) : 0;
    if (n) std::memcpy(slot->device, text, n);
    slot->device[n] = '\0';
}

bool input_load_player_settings(const PortIniSettings& ini) {
    load_slot(ini, 0);
    load_slot(ini, 1);
    for (const auto& [key, value] : ini.entries)
        if (key.compare(0, 4, "map.") == 0) apply_map_override(key, value);
    return input_open_controllers();
}
