// SDL2 behind the input host table. SDL2's game-controller name lookups
// stand in for SDL3's gamepad ones: both use the same button and axis
// numbers for everything the mapping names.
#include "input/host/input_host.h"

#include <SDL.h>

// The state array is handed out as a bare pointer, so callers have only INPUT_KEY_STATE_SIZE to
// bound their indexes.
static_assert(SDL_NUM_SCANCODES == INPUT_KEY_STATE_SIZE, "the keyboard state is one byte per scancode");

namespace {
// SDL's mask already puts button n in bit n-1, so it passes through unchanged.
u32 sdl_mouse_buttons() { return SDL_GetMouseState(nullptr, nullptr); }

// The array belongs to SDL and must not be freed; its contents change as events are pumped.
const u8* sdl_keyboard_state() { return SDL_GetKeyboardState(nullptr); }

int sdl_scancode_from_name(const char* name) { return name ? (int)SDL_GetScancodeFromName(name) : 0; }

const char* sdl_scancode_name(int code) {
    // Code 0 is SDL's unknown scancode, so it has no name either.
    if (code <= 0 || code >= SDL_NUM_SCANCODES) return "";
    const char* name = SDL_GetScancodeName((SDL_Scancode)code);
    return name ? name : "";
}

int sdl_pad_button(const char* name) {
    if (!name) return -1;
    SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name);
    return b == SDL_CONTROLLER_BUTTON_INVALID ? -1 : (int)b;
}

int sdl_pad_axis(const char* name) {
    if (!name) return -1;
    SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(name);
    return a == SDL_CONTROLLER_AXIS_INVALID ? -1 : (int)a;
}

void sdl_close_gamepad(SDL_GameController* pad, bool stop_rumble) {
    if (!pad) return;
    // This must come before the close, after which the handle can no longer be used.
    if (stop_rumble) SDL_GameControllerRumble(pad, 0, 0, 0);
    SDL_GameControllerClose(pad);
}

i32 sdl_key_from_name(const char* name) { return name ? (i32)SDL_GetKeyFromName(name) : 0; }

const char* sdl_key_name(i32 keycode) { return SDL_GetKeyName((SDL_Keycode)keycode); }

u64 sdl_ticks_ms() { return SDL_GetTicks64(); }

void sdl_delay_ms(u32 ms) { SDL_Delay(ms); }

// The initialisers are positional and must follow the field order of InputHostOps. The three int
// lookups by name share a signature, so swapping them would still compile.
const InputHostOps k_sdl_ops = {sdl_mouse_buttons, sdl_keyboard_state, sdl_scancode_from_name, sdl_scancode_name,
                                sdl_pad_button,    sdl_pad_axis,       sdl_close_gamepad,      sdl_key_from_name,
                                sdl_key_name,      sdl_ticks_ms,       sdl_delay_ms};

InputHostOps s_ops = k_sdl_ops;
}  // namespace

const InputHostOps& input_host() { return s_ops; }
const InputHostOps& input_host_sdl() { return k_sdl_ops; }
// The table is overwritten in place, so references already obtained from input_host() see the new
// entries too.
void input_host_install(const InputHostOps* ops) { s_ops = ops ? *ops : k_sdl_ops; }
