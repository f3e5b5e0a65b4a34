// A player's host pad frame: the player's gamepad or keyboard, with the
// player's keyboard bindings always added, and under the developer switch
// (PSX_DEV_INPUT) every gamepad driving player 1. Also the path that puts a
// generated button word on the first pad port. Emulation thread only.
#pragma once
#include "input/pads/pad_frame.h"
#include "platform/types.h"

// Player 0 or 1. False (the frame released, centred, digital, not valid)
// when the slot plays nothing and the developer switch does not apply. With
// `neutral` the frame is released and centred but keeps its pad type;
// `force` reads the sticks even for a digital player.
bool input_read_player_pad(int player, HostPadFrame* frame, bool neutral, bool force);
// The buttons and sticks of a forced read; false for a player above 1 or
// when the player reads nothing.
bool input_read_player_pad_forced(int player, u16* buttons, u8 sticks[4]);
// Puts `buttons` on pad port 0; in analog mode the D-pad also moves the
// left stick.
void input_inject_port1_buttons(u16 buttons);

// Gamepad buttons (bit k = button k) that player 1's frame withholds from
// the game while they serve a pad hotkey; 0 by default.
void input_set_hotkey_button_mask(u32 mask);
u32 input_hotkey_button_mask();
