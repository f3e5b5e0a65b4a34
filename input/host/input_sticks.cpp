// Stick reads of the pad sampling: a player's sticks, and every gamepad's
// under the developer switch.
#include "input/host/gamepad_sdl.h"
#include "input/host/input_gamepad.h"
#include "input/host/input_host.h"
#include "input/mapping/input_map.h"
#include "input/host/input_player.h"
#include "input/host/input_sampling.h"
#include "input/mapping/keybind.h"

// The centre is written first, so a null slot, another kind or a gamepad slot without an open pad
// returns 0x80 in all four bytes.
void input_read_player_sticks(const InputPlayerSlot* slot, int player_number, u8 sticks[4]) {
    sticks[0] = sticks[1] = sticks[2] = sticks[3] = 0x80;
    if (!slot) return;
    if (slot->kind == INPUT_KIND_KEYBOARD)
        keybind_sticks_for_player(input_host().keyboard_state(), player_number, sticks);
    else if (slot->kind == INPUT_KIND_GAMEPAD && slot->gamepad)
        input_gamepad_sticks(slot, sticks);
}

void input_dev_sticks_override(u8 sticks[4]) {
    const int count = gamepad_device_count();
    for (int index = 0; index < count; ++index) {
        if (!gamepad_device_is_gamepad(index)) continue;
        SDL_GameController* pad = gamepad_get_or_open(index);
        if (!pad) continue;   // passed over
        // Stick 0 is axes 0 and 1 into bytes 0 and 1; stick 1 is axes 2 and 3 into bytes 2 and 3.
        for (int stick = 0; stick < 2; ++stick) {
            u8 x, y;
            input_shape_stick(gamepad_axis(pad, stick * 2), gamepad_axis(pad, stick * 2 + 1), input_global_deadzone(),
                              input_anti_deadzone(), &x, &y);
            // An exactly centred stick leaves the earlier value alone. Otherwise both bytes are
            // replaced together, even if one is 0x80, so a direction is never mixed from two pads.
            if (x == 0x80 && y == 0x80) continue;
            sticks[stick * 2] = x;
            sticks[stick * 2 + 1] = y;
        }
    }
}
