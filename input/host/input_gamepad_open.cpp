// Binding host gamepads to the player slots, and setting up the pad ports
// to match.
#include "input/host/gamepad_sdl.h"
#include "input/host/input_gamepad.h"
#include "input/host/input_host.h"
#include "input/host/input_mouse.h"
#include "input/host/input_player.h"
#include "input/pads/pad.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
// Substrings of a lower-cased device name that mark a steering wheel.
const char* const k_wheel_fragments[] = {
    "wheel", "g29",  "g920", "g923", "g27",  "g25",          "driving force", "t150",
    "t300",  "t500", "t248", "tx racing", "thrustmaster", "fanatec",       "moza",
};

void clear_slot_extras(InputPlayerSlot* slot) {
    slot->wheel = 0;
    slot->rumble_small = slot->rumble_large = 0;
    slot->rumble_book[0] = slot->rumble_book[1] = 0;
}

// Closes the slot's gamepad; a motor that may still run is stopped first.
void close_gamepad(InputPlayerSlot* slot) {
    if (!slot->gamepad) return;
    input_host().close_gamepad(slot->gamepad, slot->rumble_small != 0 || slot->rumble_large != 0);
    slot->gamepad = nullptr;
    slot->instance_id = -1;
}

// An open gamepad stays when it is still plugged in, the slot still wants a
// gamepad and it is the configured device (or any device will do).
bool keeps_its_gamepad(const InputPlayerSlot* slot) {
    if (!gamepad_connected(slot->gamepad) || slot->kind != INPUT_KIND_GAMEPAD) return false;
    char guid[GAMEPAD_GUID_TEXT_SIZE];
    gamepad_guid_text(slot->gamepad, guid);
    return slot->device[0] == '\0' || guid[0] == '\0' || std::strcmp(slot->device, guid) == 0;
}

// The device index this slot should open, -1 for none. A device the other
// slot holds is never taken, nor one the other slot had before unless this
// slot had it too.
int choose_device(const InputPlayerSlot* slot, const InputPlayerSlot* other) {
    int guid_match = -1, first_free = -1;
    const int count = gamepad_device_count();
    for (int index = 0; index < count; ++index) {
        if (!gamepad_device_is_gamepad(index)) continue;
        const i32 id = gamepad_device_instance(index);
        if (other->gamepad && other->instance_id == id) continue;
        if (other->kind == INPUT_KIND_GAMEPAD && other->preferred_instance == id && slot->preferred_instance != id)
            continue;
        char guid[GAMEPAD_GUID_TEXT_SIZE];
        gamepad_device_guid_text(index, guid);
        const bool same_device = std::strcmp(slot->device, guid) == 0;
        if (id == slot->preferred_instance && (slot->device[0] == '\0' || same_device)) return index;
        if (guid_match < 0 && slot->device[0] != '\0' && same_device) guid_match = index;
        if (first_free < 0) first_free = index;
    }
    return guid_match >= 0 ? guid_match : first_free;
}

void open_device(InputPlayerSlot* slot, int slot_number, int index) {
    SDL_GameController* pad = gamepad_open(index);
    if (!pad) return;
    slot->gamepad = pad;
    slot->instance_id = slot->preferred_instance = gamepad_instance(pad);
    char guid[GAMEPAD_GUID_TEXT_SIZE];
    gamepad_guid_text(pad, guid);
    input_player_set_device(slot, guid);
    const char* name = gamepad_name(pad);
    slot->wheel = input_is_steering_wheel_name(name) ? 1 : 0;
    std::printf("corvane runtime: opened controller for slot %d (instance %d): %s\n", slot_number, slot->instance_id,
                name ? name : "(unnamed)");
    if (slot->wheel) std::printf("corvane runtime: steering wheel detected for slot %d; using JogCon SIO input\n", slot_number);
    slot->rumble_book[0] = slot->rumble_book[1] = 0;
}

// The pad port a slot plays: a wheel is a JogCon (which always speaks the
// DualShock commands), otherwise the slot's mode picks analog or digital.
void set_up_port(u32 port, const InputPlayerSlot* slot) {
    if (slot->kind != INPUT_KIND_NONE) pad_set_connected(port, true);
    pad_set_dualshock(port, slot->mode != INPUT_MODE_DIGITAL || slot->wheel);
    const u8 type = slot->wheel ? PAD_TYPE_JOGCON : slot->mode == INPUT_MODE_ANALOG ? PAD_TYPE_ANALOG : PAD_TYPE_DIGITAL;
    if (type == PAD_TYPE_ANALOG || type == PAD_TYPE_JOGCON) pad_set_dualshock(port, true);
    pad_set_type(port, type, 0x80, 0x80, 0x80, 0x80);
}

void bind_slot(int n) {
    InputPlayerSlot* slot = input_player_slot(n);
    const InputPlayerSlot* other = input_player_slot(1 - n);
    if (!(slot->gamepad && keeps_its_gamepad(slot))) {
        close_gamepad(slot);
        clear_slot_extras(slot);
        if (slot->kind == INPUT_KIND_GAMEPAD) {
            int index = choose_device(slot, other);
            if (index >= 0) open_device(slot, n + 1, index);
        }
    }
    set_up_port((u32)n, slot);
}
}  // namespace

bool input_open_controllers() {
    input_mouse_release();
    bind_slot(0);
    bind_slot(1);
    return true;
}

void input_close_controllers() {
    for (int n = 0; n < 2; ++n) {
        InputPlayerSlot* slot = input_player_slot(n);
        close_gamepad(slot);
        clear_slot_extras(slot);
    }
}

bool input_is_steering_wheel_name(const char* name) {
    if (!name || !*name) return false;
    std::string low(name);
    for (char& c : low) c = (char)std::tolower((unsigned char)c);
    for (const char* fragment : k_wheel_fragments)
        if (low.find(fragment) != std::string::npos) return true;
    return false;
}
