// SDL2 game controllers behind the gamepad calls.
#include "input/host/gamepad_sdl.h"

#include <SDL.h>

int gamepad_device_count(void) {
    // SDL reports failure as a negative number; zero makes loops over the devices simply do
    // nothing.
    int n = SDL_NumJoysticks();
    return n > 0 ? n : 0;
}

bool gamepad_device_is_gamepad(int index) { return SDL_IsGameController(index) == SDL_TRUE; }

i32 gamepad_device_instance(int index) { return (i32)SDL_JoystickGetDeviceInstanceID(index); }

void gamepad_device_guid_text(int index, char out[GAMEPAD_GUID_TEXT_SIZE]) {
    out[0] = '\0';
    // For an index out of range SDL gives an all-zero GUID, which would print as 32 zeros instead
    // of the empty text.
    if (index < 0 || index >= gamepad_device_count()) return;
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), out, GAMEPAD_GUID_TEXT_SIZE);
}

const char* gamepad_device_name(int index) {
    // A listed joystick that has no controller mapping also gives null.
    return index >= 0 && index < gamepad_device_count() ? SDL_GameControllerNameForIndex(index) : nullptr;
}

SDL_GameController* gamepad_open(int index) { return SDL_GameControllerOpen(index); }

SDL_GameController* gamepad_find_open(i32 instance) {
    // Takes the -1 of gamepad_device_instance as it comes, so callers need not test for an
    // unlisted index.
    return instance < 0 ? nullptr : SDL_GameControllerFromInstanceID((SDL_JoystickID)instance);
}

// A handle outlives the unplugging of its device, so a non-null pointer alone does not prove a
// connection.
bool gamepad_connected(SDL_GameController* pad) { return pad && SDL_GameControllerGetAttached(pad) == SDL_TRUE; }

i32 gamepad_instance(SDL_GameController* pad) {
    // The instance id belongs to the joystick beneath the controller, hence the detour.
    SDL_Joystick* joy = pad ? SDL_GameControllerGetJoystick(pad) : nullptr;
    return joy ? (i32)SDL_JoystickInstanceID(joy) : -1;
}

void gamepad_guid_text(SDL_GameController* pad, char out[GAMEPAD_GUID_TEXT_SIZE]) {
    out[0] = '\0';
    SDL_Joystick* joy = pad ? SDL_GameControllerGetJoystick(pad) : nullptr;
    if (joy) SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joy), out, GAMEPAD_GUID_TEXT_SIZE);
}

const char* gamepad_name(SDL_GameController* pad) { return pad ? SDL_GameControllerName(pad) : nullptr; }

bool gamepad_button(SDL_GameController* pad, int button) {
    // The range is checked before the cast, which keeps SDL's invalid value -1 and numbers past
    // its enum out of the call.
    if (!pad || button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return false;
    return SDL_GameControllerGetButton(pad, (SDL_GameControllerButton)button) != 0;
}

i32 gamepad_axis(SDL_GameController* pad, int axis) {
    // Zero is both a centred stick and a released trigger, so a bad request looks like an
    // untouched axis.
    if (!pad || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return 0;
    return SDL_GameControllerGetAxis(pad, (SDL_GameControllerAxis)axis);
}

bool gamepad_has_axis(SDL_GameController* pad, int axis) {
    if (!pad || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return false;
    // Tells an absent axis from one at rest, which gamepad_axis reports alike as 0.
    return SDL_GameControllerHasAxis(pad, (SDL_GameControllerAxis)axis) == SDL_TRUE;
}

const char* gamepad_button_name(int button) {
    if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return nullptr;
    return SDL_GameControllerGetStringForButton((SDL_GameControllerButton)button);
}

const char* gamepad_axis_name(int axis) {
    if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return nullptr;
    return SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)axis);
}

SDL_GameController* gamepad_get_or_open(int index) {
    // Looked up first because each SDL open of an already open device raises its reference count
    // and would need a close of its own. An unlisted index finds no handle here and then fails in
    // gamepad_open, giving null.
    SDL_GameController* pad = gamepad_find_open(gamepad_device_instance(index));
    return pad ? pad : gamepad_open(index);
}
