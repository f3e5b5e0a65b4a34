// The save-state menu's host state and its opening and closing, shared by
// the SaveStateMenu key, the save-state gamepad hotkey and the menu's own
// modal loop. Emulation thread only.
#pragma once
#include "platform/types.h"

struct SaveStateMenuHostState {
    bool open = false;
    i32 slot = 0;                    // 0..11
    i32 opening_keycode = 0;         // key that opened the menu; 0 none, or released
    bool opened_by_hotkey = false;   // set on every opening; cleared once the pad hotkey is up
    bool prev_south = false, prev_west = false, prev_east = false, prev_hotkey = false;
    i32 last_direction = 0;          // -1, 0, +1
    i32 last_move_ms = 0;
};

SaveStateMenuHostState* menu_savestate_state();
// Opens the menu; `keycode` is the key that did it, 0 for the gamepad hotkey.
void menu_savestate_open(i32 keycode);
// Closes the menu, with the "Save states closed" notice when asked.
void menu_savestate_close(bool notice);
// Asks for a save (true) or a load (false) of the selected slot. A request
// the service records closes the menu; blocked save states and an empty
// slot to load say so in a notice and keep it open.
void menu_savestate_slot_action(bool save);
