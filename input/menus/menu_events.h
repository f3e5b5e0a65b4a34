// The in-game event handling, once per host frame on the emulation thread:
// it drains the host's event queue, ends the run when the window is closed,
// rebinds gamepads as they come and go, opens the menus of the fixed keys
// F1, F2, F5, F8 and F9 (without Ctrl, Alt or GUI), and carries out the host
// actions of the key map plus the fixed Ctrl+C disc reinsert.
//
// A menu runs modally inside this call: the guest stands still, the freeze
// watchdog is paused for it, and afterwards the release settle keeps the
// key or button that closed it away from the game.
#pragma once
#include "platform/types.h"

// True once the queue is empty. Never returns when the window was closed:
// the exit origin "sdl_window_close" is recorded, the orderly shutdown runs
// and the process exits with code 0.
bool menu_process_events();
// The window was closed, here or in a modal menu: records the exit origin,
// runs the orderly shutdown and exits with code 0.
[[noreturn]] void menu_window_closed();

// The menus the fixed keys open; the message-box menus unless a table is
// installed (copied; null restores them).
struct FixedMenuOps {
    void (*game_settings)(void);      // F1
    void (*display_settings)(void);   // F2
    void (*cheat_status)(void);       // F5
    void (*controllers)(void);        // F8
    void (*diagnostics)(void);        // F9
};
void menu_install_fixed_menus(const FixedMenuOps* ops);
