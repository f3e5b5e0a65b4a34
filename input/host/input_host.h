// The host calls behind the input mapping and the in-game hotkeys: SDL's
// name lookups for keys and gamepad controls, the keyboard and mouse state,
// closing a gamepad, and the millisecond tick count and sleep.
// Everything goes through one table so tests can supply their own keyboard,
// mouse and names; the default table calls SDL.
#pragma once
#include "platform/types.h"

typedef struct _SDL_GameController SDL_GameController;

constexpr int INPUT_KEY_STATE_SIZE = 512;   // one byte per scancode, non-zero = held

struct InputHostOps {
    // Held mouse buttons: bit n-1 for button n (1 left, 2 middle, 3 right,
    // 4 and 5 the side buttons).
    u32 (*mouse_buttons)(void);
    // The host's keyboard state, INPUT_KEY_STATE_SIZE bytes.
    const u8* (*keyboard_state)(void);
    // Scancode of a key name (any letter case); 0 when the name is unknown.
    int (*scancode_from_name)(const char* name);
    // Name of a scancode; "" when it has none.
    const char* (*scancode_name)(int scancode);
    // Gamepad button / axis number of a control name; -1 when unknown.
    int (*pad_button_from_string)(const char* name);
    int (*pad_axis_from_string)(const char* name);
    // Closes an open gamepad, stopping both motors first when asked.
    void (*close_gamepad)(SDL_GameController* pad, bool stop_rumble);
    // Keycode of a key name (SDL's keycode names, any letter case for
    // letters); 0 when the name is unknown.
    i32 (*key_from_name)(const char* name);
    // Name of a keycode; null or "" when it has none.
    const char* (*key_name)(i32 keycode);
    // Milliseconds since the host layer started.
    u64 (*ticks_ms)(void);
    // Sleeps for about `ms` milliseconds (the button capture's poll pace).
    void (*delay_ms)(u32 ms);
};

// The table in force.
const InputHostOps& input_host();
// The SDL table (tests copy it and replace single entries).
const InputHostOps& input_host_sdl();
// Installs `ops` (copied); null restores the SDL table.
void input_host_install(const InputHostOps* ops);
