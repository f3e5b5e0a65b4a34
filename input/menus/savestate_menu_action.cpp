// The menu's save and load of the selected slot. The service only records
// the request; it is carried out at the next guest safe point, after the
// menu has closed.
#include "input/host/input_mouse.h"
#include "input/host/input_release.h"
#include "input/menus/menu_hotkeys.h"
#include "input/menus/savestate_menu.h"
#include "input/menus/savestate_menu_host.h"

#include <cstdio>

void menu_savestate_slot_action(bool save) {
    const SaveStateMenuHostOps& ops = menu_savestate_host();
    SaveStateMenuHostState* m = menu_savestate_state();
    if (ops.blocked_by_game_mode() || !ops.title_allows_savestates()) {
        menu_notice("Save states are unavailable in this game mode", 1800);
        return;
    }
    i32 recorded = 0;
    if (save) {
        recorded = ops.request_save(m->slot);
    } else {
        if (!ops.slot_exists(m->slot)) {
            char text[32];
            std::snprintf(text, sizeof text, "Slot %d is empty", m->slot + 1);
            menu_notice(text, 1200);
            return;
        }
        // The Enter or button that asked for the load must not reach the
        // game once it runs again.
        input_mouse_release();
        input_release_arm();
        recorded = ops.request_load(m->slot);
    }
    if (recorded != 0 && m->open) menu_savestate_close(false);
}
