// The host's gamepads as the input code reads them: a thin layer over SDL2's
// game-controller calls, which stand in for SDL3's gamepad calls.
//
// Devices are listed by index 0..gamepad_device_count()-1 (every index is a
// real device) and told apart by their joystick instance id, which stays the
// same while the device is plugged in. Buttons and axes use SDL's gamepad
// numbering (buttons 0 south .. 14 D-pad right, axes 0 left x .. 5 right
// trigger); SDL2 knows buttons 0..20 only, so higher numbers read released.
// Emulation thread only (the thread that pumps SDL events).
#pragma once
#include "platform/types.h"

typedef struct _SDL_GameController SDL_GameController;

constexpr int GAMEPAD_GUID_TEXT_SIZE = 40;   // 32 hex digits and a terminator, with room to spare
constexpr int GAMEPAD_BUTTON_BACK = 4;
constexpr int GAMEPAD_BUTTON_START = 6;

// The device list as SDL sees it now.
int  gamepad_device_count(void);
bool gamepad_device_is_gamepad(int index);
i32  gamepad_device_instance(int index);                        // -1 when the index is not listed
void gamepad_device_guid_text(int index, char out[GAMEPAD_GUID_TEXT_SIZE]);
const char* gamepad_device_name(int index);                     // may be null
// Opens the device (a second open of the same device shares its handle);
// null on failure.
SDL_GameController* gamepad_open(int index);
// The open handle of an instance, null when it is not open.
SDL_GameController* gamepad_find_open(i32 instance);

// An open gamepad. A null handle reads as unplugged, released and centred.
bool gamepad_connected(SDL_GameController* pad);
i32  gamepad_instance(SDL_GameController* pad);                 // -1 without a joystick
void gamepad_guid_text(SDL_GameController* pad, char out[GAMEPAD_GUID_TEXT_SIZE]);   // "" for null
const char* gamepad_name(SDL_GameController* pad);              // may be null
bool gamepad_button(SDL_GameController* pad, int button);
i32  gamepad_axis(SDL_GameController* pad, int axis);           // -32768..32767; triggers 0..32767
bool gamepad_has_axis(SDL_GameController* pad, int axis);
// SDL's mapping names of a button ("a", "back", ...) and of an axis
// ("leftx", "lefttrigger", ...); null for a number SDL does not name.
const char* gamepad_button_name(int button);
const char* gamepad_axis_name(int axis);

// The device's open handle, or a new one (which stays open until shutdown);
// null when it cannot be opened.
SDL_GameController* gamepad_get_or_open(int index);
