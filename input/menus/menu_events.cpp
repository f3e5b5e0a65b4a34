// The per-frame event loop and the routing of key presses.
#include "input/menus/menu_events.h"

#include "core/exc/scheduler.h"
#include "diag/freeze_watch.h"
#include "input/mapping/host_keymap.h"
#include "input/host/input_gamepad.h"
#include "input/host/input_mouse.h"
#include "input/host/input_player.h"
#include "input/host/input_release.h"
#include "input/menus/menu_boxes.h"
#include "input/menus/menu_hotkeys.h"
#include "input/menus/savestate_menu.h"
#include "input/menus/menu_host.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr u32 k_ctrl_alt_gui = 0x0FC0;   // a fixed menu key opens only without these
constexpr i32 k_key_c = 'c';

const FixedMenuOps k_message_box_menus = {menu_run_game_settings, menu_run_display_settings, menu_show_cheat_status,
                                          menu_run_controller_menu, menu_show_diagnostics};
FixedMenuOps s_menus = k_message_box_menus;

// The menu of a fixed key, null for any other key.
void (*fixed_menu(i32 keycode))(void) {
    switch (keycode) {
    case SDLK_F1: return s_menus.game_settings;
    case SDLK_F2: return s_menus.display_settings;
    case SDLK_F5: return s_menus.cheat_status;
    case SDLK_F8: return s_menus.controllers;
    case SDLK_F9: return s_menus.diagnostics;
    default: return nullptr;
    }
}

// A menu holds the guest on purpose: the watchdog rests meanwhile, and the
// settle afterwards swallows the key or button that closed it.
void run_menu(void (*menu)(void)) {
    crash_set_freeze_watch_paused(1);
    if (menu) menu();
    crash_set_freeze_watch_paused(0);
    input_mouse_release();
    input_release_arm();
}

void toggle_savestate_menu(i32 keycode) {
    input_mouse_release();
    if (menu_savestate_state()->open) menu_savestate_close(true);
    else menu_savestate_open(keycode);
}

bool is_ctrl_c(i32 keycode, u32 mods) { return keycode == k_key_c && (mods & (u32)HOST_MOD_CTRL); }

// The host actions that act once per press, in the order they are tried;
// true when one took the key.
bool press_action(i32 k, i32 s, u32 m) {
    if (menu_host_key_matches(HOST_ACTION_REWIND, k, s, m)) {
        input_mouse_release();
        menu_host().rewind_toggle();
    } else if (menu_host_key_matches(HOST_ACTION_SAVE_STATE_MENU, k, s, m)) {
        toggle_savestate_menu(k);
    } else if (is_ctrl_c(k, m)) {
        menu_reinsert_disc();
    } else if (menu_host_key_matches(HOST_ACTION_TURBO_TOGGLE, k, s, m)) {
        menu_toggle_fast_forward();
    } else if (menu_host_key_matches(HOST_ACTION_CAPTURE_MARK, k, s, m)) {
        menu_notice("Capture mark needs a debug-tools build", 2000);
    } else if (menu_host_key_matches(HOST_ACTION_DISPLAY_PERF, k, s, m)) {
        menu_toggle_fps_readout();
    } else if (menu_host_key_matches(HOST_ACTION_SCANLINES, k, s, m)) {
        menu_toggle_scanlines();
    } else {
        return false;
    }
    return true;
}

// A key-down goes to exactly one place: a fixed menu, a press action, the
// volume (which follows auto-repeat), or the fullscreen toggle.
void key_down(i32 k, i32 s, u32 m, bool repeat) {
    if (!(m & k_ctrl_alt_gui) && !repeat) {
        if (void (*menu)(void) = fixed_menu(k)) {
            run_menu(menu);
            return;
        }
    }
    if (!repeat) {
        if (press_action(k, s, m)) return;
    } else if (is_ctrl_c(k, m)) {
        menu_reinsert_disc();
        return;
    }
    if (menu_host_key_matches(HOST_ACTION_VOLUME_UP, k, s, m)) {
        menu_adjust_volume(5);
    } else if (menu_host_key_matches(HOST_ACTION_VOLUME_DOWN, k, s, m)) {
        menu_adjust_volume(-5);
    } else if (!repeat && menu_host_key_matches(HOST_ACTION_FULLSCREEN, k, s, m)) {
        menu_toggle_fullscreen();
    }
}

void gamepad_removed(i32 instance) {
    // A player's own gamepad went away: both players let go and rebind,
    // each taking back the device it had when that one is still here.
    if (instance == input_player_slot(0)->instance_id || instance == input_player_slot(1)->instance_id)
        input_close_controllers();
    input_open_controllers();
}
}  // namespace

bool menu_process_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (input_mouse_policy_event(&e)) continue;
        switch (e.type) {
        case SDL_QUIT: menu_window_closed();
        case SDL_CONTROLLERDEVICEADDED: input_open_controllers(); break;
        case SDL_CONTROLLERDEVICEREMOVED: gamepad_removed(e.cdevice.which); break;
        case SDL_KEYDOWN:
            key_down(e.key.keysym.sym, e.key.keysym.scancode, e.key.keysym.mod, e.key.repeat != 0);
            break;
        default: break;
        }
    }
    return true;
}

void menu_window_closed() {
    sched_set_exit_origin("sdl_window_close");   // the run report's exit origin
    menu_host().shutdown();
    std::fflush(stdout);
    std::exit(0);
}

void menu_install_fixed_menus(const FixedMenuOps* ops) { s_menus = ops ? *ops : k_message_box_menus; }
