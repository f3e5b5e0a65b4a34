#include "input/host/input_release.h"

#include "input/host/gamepad_sdl.h"
#include "input/host/input_host.h"
#include "input/mapping/keybind.h"

namespace {
constexpr int k_short_ms = 90;
constexpr int k_long_ms = 700;
constexpr int k_pad_buttons = 26;   // gamepad buttons 0..25 (the layer reads the ones SDL2 lacks as up)
// Scancodes that close dialogs: Enter, keypad Enter, Space, L.
constexpr int k_dialog_keys[] = {40, 88, 44, 15};

// Deadlines in ms ticks, compared as signed differences so a wrap of the
// 32-bit tick value does not matter; a long deadline of 0 means none.
i32 s_short = 0;
i32 s_long = 0;

i32 now_ms() { return (i32)(u32)input_host().ticks_ms(); }

bool keyboard_holds_something() {
    const u8* keys = input_host().keyboard_state();
    if (!keys) return false;
    for (int sc : k_dialog_keys)
        if (keys[sc]) return true;
    return keybind_buttons_for_player(keys, 1) != 0xFFFF;
}

bool gamepad_holds_something() {
    const int count = gamepad_device_count();
    for (int index = 0; index < count; ++index) {
        if (!gamepad_device_is_gamepad(index)) continue;
        SDL_GameController* pad = gamepad_get_or_open(index);
        for (int b = 0; b < k_pad_buttons; ++b)
            if (gamepad_button(pad, b)) return true;
    }
    return false;
}
}  // namespace

void input_release_arm() {
    const i32 t = now_ms();
    s_short = (i32)((u32)t + k_short_ms);
    const i32 long_deadline = (i32)((u32)t + k_long_ms);
    s_long = long_deadline != 0 ? long_deadline : 1;   // 0 is "none": a settle armed then must not vanish
}

void input_release_clear() { s_short = s_long = 0; }

bool input_release_pending() {
    if (s_long == 0) return false;
    const i32 now = now_ms();
    if ((i32)((u32)now - (u32)s_long) >= 0) {
        input_release_clear();
        return false;
    }
    if ((i32)((u32)now - (u32)s_short) < 0) return true;
    if (keyboard_holds_something() || gamepad_holds_something()) return true;
    input_release_clear();
    return false;
}
