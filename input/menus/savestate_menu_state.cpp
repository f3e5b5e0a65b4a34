/*
 * Keeps the menu's open flag, opening key and slot in one static record; opening and closing both
 * pass the current slot to the host and store the slot it returns, so the host decides which slot
 * stays selected.
 */
#include "input/menus/menu_hotkeys.h"
#include "input/menus/savestate_menu.h"
#include "input/menus/menu_host.h"

static SaveStateMenuHostState s_menu;

SaveStateMenuHostState* menu_savestate_state() { return &s_menu; }

void menu_savestate_open(i32 keycode) {
    s_menu.open = true;
    s_menu.opened_by_hotkey = true;
    s_menu.opening_keycode = keycode;
    s_menu.slot = menu_host().savestate_menu_set_open(true, s_menu.slot);
}

void menu_savestate_close(bool notice) {
    s_menu.open = false;
    s_menu.slot = menu_host().savestate_menu_set_open(false, s_menu.slot);
    if (notice) menu_notice("Save states closed", 800);
}
