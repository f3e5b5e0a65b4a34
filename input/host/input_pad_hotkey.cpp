// Gamepad hotkey bindings, always on player 1's gamepad. Back (button 4)
// is the hotkey modifier: single buttons and stick halves need it held.
// The buttons a hotkey holds are kept from the game while it acts.
#include "input/host/gamepad_sdl.h"
#include "input/host/input_player.h"
#include "input/host/input_sampling.h"

namespace {
constexpr int k_stick_half_threshold = 16000;
constexpr int k_button_count = 26;   // gamepad buttons 0..25
}

bool input_pad_hotkey_pressed(int, int binding) {
    SDL_GameController* pad = input_player_slot(0)->gamepad;
    if (binding <= 0 || !pad) return false;
    const bool back = gamepad_button(pad, GAMEPAD_BUTTON_BACK);
    if (binding <= k_button_count) return back && gamepad_button(pad, binding - 1);
    if (binding >= 100 && binding <= 111) {
        const i32 v = gamepad_axis(pad, (binding - 100) / 2);
        const bool half = (binding & 1) ? v > k_stick_half_threshold : v < -k_stick_half_threshold;
        return back && half;
    }
    if (binding <= 1000) return false;
    const u32 mask = (u32)(binding - 1000);
    if (mask >> k_button_count) return false;
    if ((mask & (mask - 1)) == 0 && !back) return false;   // one button alone is not a chord
    for (int b = 0; b < k_button_count; ++b)
        if ((mask >> b) & 1u && !gamepad_button(pad, b)) return false;
    return true;
}

u32 input_pad_hotkey_buttons(int binding) {
    const u32 back = 1u << GAMEPAD_BUTTON_BACK;
    if (binding <= 0) return 0;
    if (binding <= k_button_count) return back | 1u << (binding - 1);
    if (binding >= 100 && binding <= 111) return back;
    if (binding <= 1000) return 0;
    const u32 mask = (u32)(binding - 1000);
    if (mask >> k_button_count) return 0;
    return (mask & (mask - 1)) == 0 ? mask | back : mask;
}

u32 input_pad_hotkey_mask(const int* bindings, int count, u32 previous) {
    SDL_GameController* pad = input_player_slot(0)->gamepad;
    if (!pad) return 0;
    u32 mask = 0;
    // A button that served a hotkey stays withheld until it is let go, so
    // ending a chord button by button gives the game none of them.
    for (int b = 0; b < k_button_count; ++b)
        if ((previous >> b) & 1u && gamepad_button(pad, b)) mask |= 1u << b;
    for (int i = 0; i < count; ++i)
        if (input_pad_hotkey_pressed(i, bindings[i])) mask |= input_pad_hotkey_buttons(bindings[i]);
    return mask;
}
