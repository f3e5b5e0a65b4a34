// Gamepad tests: SDL's virtual game controllers stand in for plugged-in
// pads (no window needed), and a keyboard state the test holds stands in
// for the host keyboard. Each test starts with SDL's gamepad subsystem up,
// both player slots empty, the default mapping and key bindings, released
// pads on both ports and the pad-record table installed.
#pragma once
#include "input/host/input_gamepad.h"
#include "platform/port_ini.h"
#include "input/mapping/input_map_file.h"
#include "input/host/input_player.h"
#include "input/host/input_player_pad.h"
#include "input/host/input_sampling.h"
#include "input/pads/pad.h"
#include "input/pads/pad_session.h"
#include "input/sio/sio.h"
#include "input/sio/sio_internal.h"
#include "tests/input/input_fixture.h"
#include "platform/env.h"
#include "savestate/pad_record.h"
#include "platform/switches.h"

#include <SDL.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace input_test {

inline u8 s_keys[INPUT_KEY_STATE_SIZE];
inline const u8* fake_keys() { return s_keys; }

// Vendor and product of every virtual pad; the name makes the GUID text
// (pads of one name share it).
constexpr Uint16 k_vendor = 0x1234, k_product = 0x5678;

class Gamepads : public InputDir {
  protected:
    void SetUp() override {
        InputDir::SetUp();
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        SDL_SetHint(SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT, "0x1234/0x5678");  // real pads stay out of the way
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        InputHostOps ops = input_host_sdl();
        ops.mouse_buttons = fake_mouse;
        ops.keyboard_state = fake_keys;
        input_host_install(&ops);
        std::memset(s_keys, 0, sizeof s_keys);
        input_load_mapping_ini(base().c_str());   // default mapping and key bindings
        input_set_global_deadzone(3277);
        input_set_anti_deadzone(0);
        input_set_player_count(2);
        input_set_hotkey_button_mask(0);
        for (int i = 0; i < 2; ++i) *input_player_slot(i) = InputPlayerSlot{};
        sio_reset();
        pad_reset_ports();
        input_pad_session_install(&netplay_pad_session_ops());
        env_unset("PSX_DEV_INPUT");
        env_unset("PSX_HOLD_PADS");
        runtime_switches_read();
        input_sampling_reread_settings();
    }
    void TearDown() override {
        input_close_controllers();
        for (int i = 0; i < 2; ++i) *input_player_slot(i) = InputPlayerSlot{};
        for (SDL_Joystick* j : opened_) SDL_JoystickClose(j);
        opened_.clear();
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        env_unset("PSX_DEV_INPUT");
        env_unset("PSX_HOLD_PADS");
        runtime_switches_read();
        input_sampling_reread_settings();
        input_pad_session_install(nullptr);
        InputDir::TearDown();
    }

    // Plugs in a pad; its device index.
    int plug(const char* name) {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.vendor_id = k_vendor;
        d.product_id = k_product;
        d.name = name;
        int index = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_GE(index, 0) << SDL_GetError();
        return index;
    }
    // Unplugs the pad with this instance id.
    void unplug(i32 instance) {
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == instance) {
                SDL_JoystickDetachVirtual(i);
                SDL_GameControllerUpdate();
                return;
            }
        ADD_FAILURE() << "no pad with instance " << instance;
    }
    i32 instance_at(int index) { return SDL_JoystickGetDeviceInstanceID(index); }
    std::string guid_at(int index) {
        char g[40];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), g, sizeof g);
        return g;
    }

    // The joystick behind a pad, opened once for the test to drive it.
    SDL_Joystick* joy(i32 instance) {
        SDL_Joystick* j = SDL_JoystickFromInstanceID(instance);
        if (j) return j;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == instance) {
                j = SDL_JoystickOpen(i);
                opened_.push_back(j);
                return j;
            }
        return nullptr;
    }
    void press(i32 instance, int button, bool down = true) {
        SDL_JoystickSetVirtualButton(joy(instance), button, down ? 1 : 0);
        SDL_GameControllerUpdate();
    }
    // Stick axes take the value as is; a trigger (axis 4 or 5) is driven
    // until the gamepad reads exactly `value` (0..32767).
    void tilt(i32 instance, int axis, i32 value) {
        SDL_Joystick* j = joy(instance);
        if (axis < 4) {
            SDL_JoystickSetVirtualAxis(j, axis, (Sint16)value);
            SDL_GameControllerUpdate();
            return;
        }
        SDL_GameController* pad = SDL_GameControllerFromInstanceID(instance);
        for (i32 raw = 2 * value - 32768 - 2; raw <= 2 * value - 32768 + 3; ++raw) {
            SDL_JoystickSetVirtualAxis(j, axis, (Sint16)std::clamp(raw, -32768, 32767));
            SDL_GameControllerUpdate();
            if (SDL_GameControllerGetAxis(pad, (SDL_GameControllerAxis)axis) == value) return;
        }
        ADD_FAILURE() << "trigger cannot read " << value;
    }
    void release_all(i32 instance) {
        SDL_Joystick* j = joy(instance);
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) SDL_JoystickSetVirtualButton(j, b, 0);
        for (int a = 0; a < 4; ++a) SDL_JoystickSetVirtualAxis(j, a, 0);
        for (int a = 4; a < 6; ++a) SDL_JoystickSetVirtualAxis(j, a, -32768);
        SDL_GameControllerUpdate();
    }

    // Makes slot `n` a gamepad slot and binds the controllers; returns what
    // was printed.
    std::string open_as_gamepads(std::initializer_list<int> slots, i32 mode = INPUT_MODE_ANALOG) {
        for (int n : slots) {
            input_player_slot(n)->kind = INPUT_KIND_GAMEPAD;
            input_player_slot(n)->mode = mode;
        }
        testing::internal::CaptureStdout();
        input_open_controllers();
        return testing::internal::GetCapturedStdout();
    }

    std::vector<SDL_Joystick*> opened_;
};

// SDL gamepad buttons and axes by name.
enum : int { A = 0, B = 1, X = 2, Y = 3, BACK = 4, GUIDE = 5, START = 6, LSTICK = 7, RSTICK = 8, LB = 9, RB = 10,
             DUP = 11, DDOWN = 12, DLEFT = 13, DRIGHT = 14 };
enum : int { LX = 0, LY = 1, RX = 2, RY = 3, LT = 4, RT = 5 };

}  // namespace input_test
