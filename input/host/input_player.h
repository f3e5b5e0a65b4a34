// The two player slots: which host device plays each pad port, its pad mode
// and deadzone, and the gamepad open for it. Start-up fills them from the
// settings; the port ini's per-player keys and "map." overrides then apply.
#pragma once
#include "input/host/input_host.h"
#include "platform/types.h"

struct PortIniSettings;

enum : i32 {
    INPUT_KIND_NONE = 0,
    INPUT_KIND_KEYBOARD = 1,
    INPUT_KIND_GAMEPAD = 2,
};

enum : i32 {
    INPUT_MODE_DIGITAL_DUALSHOCK = 0,   // digital with the DualShock command set
    INPUT_MODE_ANALOG = 1,
    INPUT_MODE_DIGITAL = 2,             // digital without the DualShock command set
};

constexpr int INPUT_DEVICE_TEXT_SIZE = 40;   // a GUID text and its terminator

struct InputPlayerSlot {
    i32 kind = INPUT_KIND_NONE;
    char device[INPUT_DEVICE_TEXT_SIZE] = {};   // configured GUID text; the open gamepad's once one is open
    i32 mode = INPUT_MODE_ANALOG;
    i32 deadzone = 0;                           // 0..32767; 0 or less: the global deadzone applies
    SDL_GameController* gamepad = nullptr;
    i32 instance_id = -1;                       // of the open gamepad
    i32 preferred_instance = -1;                // the instance last opened for this slot
    u8 rumble_small = 0;                        // last rumble values sent; non-zero: a motor may run
    u8 rumble_large = 0;
    u8 rumble_book[2] = {};                     // the frame pump's rumble bookkeeping
    u8 wheel = 0;                               // the open device is a steering wheel
};

// Slot 0 (player 1) or 1 (player 2); null for any other index.
InputPlayerSlot* input_player_slot(int index);
// Sets the slot's device text, cut to 39 characters.
void input_player_set_device(InputPlayerSlot* slot, const char* text);

// Applies the port ini's player0./player1. keys (guid, kind, deadzone, mode)
// and every "map.<guid>.<input>" override, then (re)opens the controllers.
bool input_load_player_settings(const PortIniSettings& ini);
