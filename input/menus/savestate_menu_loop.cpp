// The save-state menu's modal loop: keys, player 1's gamepad and the
// save-state gamepad hotkey pick a slot and ask for saves and loads, while
// the last picture is shown again every 8 ms with the menu image over it.
#include "input/menus/savestate_menu_loop.h"

#include "diag/freeze_watch.h"
#include "diag/trace.h"
#include "input/host/gamepad_sdl.h"
#include "input/mapping/host_keymap.h"
#include "input/host/input_gamepad.h"
#include "input/host/input_host.h"
#include "input/host/input_mouse.h"
#include "input/host/input_player.h"
#include "input/host/input_release.h"
#include "input/host/input_sampling.h"
#include "input/menus/menu_events.h"
#include "input/menus/menu_host.h"
#include "input/menus/savestate_menu.h"
#include "input/menus/savestate_menu_host.h"

#include <SDL.h>

namespace {
constexpr i32 k_slots = 12;
constexpr i32 k_repeat_ms = 160;   // a held direction moves again after this
constexpr u32 k_cycle_ms = 8;      // the loop's pace
constexpr i32 k_stick_threshold = 16000;
constexpr int k_south = 0, k_east = 1, k_west = 2;
constexpr int k_dpad_up = 11, k_dpad_down = 12, k_dpad_left = 13, k_dpad_right = 14;
constexpr int k_left_x = 0;
constexpr int k_hotkey_index = 1;   // names the save-state menu hotkey

i32 now_ms() { return (i32)(u32)input_host().ticks_ms(); }

void select_slot(i32 slot) {
    SaveStateMenuHostState* m = menu_savestate_state();
    m->slot = menu_host().savestate_menu_set_open(m->open, (slot % k_slots + k_slots) % k_slots);
}

// The slot a number key picks: '1'..'9' slots 0..8, '0' 9, '-' 10, '=' 11.
i32 slot_of_key(i32 k) {
    if (k >= '1' && k <= '9') return k - '1';
    if (k == '0') return 9;
    if (k == '-') return 10;
    if (k == '=') return 11;
    return -1;
}

void key_down(const SDL_KeyboardEvent& e) {
    SaveStateMenuHostState* m = menu_savestate_state();
    const i32 k = e.keysym.sym;
    if (e.repeat || (m->opening_keycode != 0 && m->opening_keycode == k)) return;
    if (const i32 slot = slot_of_key(k); slot >= 0) {
        select_slot(slot);
    } else if (menu_host_key_matches(HOST_ACTION_SAVE_STATE_MENU, k, e.keysym.scancode, e.keysym.mod) ||
               k == SDLK_ESCAPE || k == SDLK_BACKSPACE) {
        menu_savestate_close(true);
    } else if (k == SDLK_LEFT || k == SDLK_UP) {
        select_slot(m->slot - 1);
    } else if (k == SDLK_RETURN || k == SDLK_SPACE) {
        menu_savestate_slot_action((e.keysym.mod & KMOD_SHIFT) != 0);
    } else if (k == SDLK_l || k == SDLK_s) {
        menu_savestate_slot_action(k == SDLK_s);
    } else if (k == SDLK_RIGHT || k == SDLK_DOWN) {
        select_slot(m->slot + 1);
    }
}

void drain_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        input_mouse_policy_event(&e);   // the menu keeps every event
        switch (e.type) {
        case SDL_QUIT: menu_window_closed();
        case SDL_CONTROLLERDEVICEADDED: input_open_controllers(); break;
        case SDL_CONTROLLERDEVICEREMOVED:
            input_close_controllers();   // whichever pad it was: both players rebind
            input_open_controllers();
            break;
        case SDL_KEYUP:
            if (e.key.keysym.sym == menu_savestate_state()->opening_keycode) menu_savestate_state()->opening_keycode = 0;
            break;
        case SDL_KEYDOWN: key_down(e.key); break;
        default: break;
        }
    }
}

struct PadRead {
    i32 direction;   // -1, 0 or +1
    bool south, west, east;
};

PadRead read_player1_pad() {
    SDL_GameController* pad = input_player_slot(0)->gamepad;
    if (!pad) return PadRead{0, false, false, false};
    const i32 x = gamepad_axis(pad, k_left_x);
    i32 dir = 0;
    if (gamepad_button(pad, k_dpad_right) || gamepad_button(pad, k_dpad_down) || x > k_stick_threshold) dir = 1;
    else if (gamepad_button(pad, k_dpad_left) || gamepad_button(pad, k_dpad_up) || x < -k_stick_threshold) dir = -1;
    return PadRead{dir, gamepad_button(pad, k_south), gamepad_button(pad, k_west), gamepad_button(pad, k_east)};
}

// One look at the gamepad when the event queue is empty.
void poll_gamepad() {
    SaveStateMenuHostState* m = menu_savestate_state();
    const i32 now = now_ms();
    PadRead p = read_player1_pad();
    const bool hotkey = input_pad_hotkey_pressed(k_hotkey_index, menu_savestate_host().savestate_hotkey());
    // The chord that opened the menu is still held at first: only a new
    // press after letting go closes it.
    if (m->opened_by_hotkey) {
        if (!hotkey) m->opened_by_hotkey = false;
    } else if (hotkey && !m->prev_hotkey) {
        p.east = true;
    }
    m->prev_hotkey = hotkey;

    if (p.south && !m->prev_south) menu_savestate_slot_action(false);
    if (p.west && !m->prev_west) menu_savestate_slot_action(true);
    if (p.east && !m->prev_east) menu_savestate_close(true);
    m->prev_south = p.south;
    m->prev_west = p.west;
    m->prev_east = p.east;

    if (!m->open) return;
    if (p.direction == 0) {
        m->last_direction = 0;
        return;
    }
    if (p.direction != m->last_direction || (i32)((u32)now - (u32)m->last_move_ms) >= k_repeat_ms) {
        m->slot = menu_host().savestate_menu_set_open(true, (m->slot + p.direction + k_slots) % k_slots);
        m->last_direction = p.direction;
        m->last_move_ms = now;
    }
}
}  // namespace

namespace {
// The frame's event batch may have held the opening key's release (a quick
// tap) and the pump took it without a look: a key the keyboard shows up
// has been let go, so its next press closes the menu.
void forget_released_opening_key(SaveStateMenuHostState* m) {
    if (m->opening_keycode == 0) return;
    const int scancode = (int)SDL_GetScancodeFromKey(m->opening_keycode);
    if (scancode <= 0 || scancode >= INPUT_KEY_STATE_SIZE) return;
    const u8* keys = input_host().keyboard_state();
    if (keys && !keys[scancode]) m->opening_keycode = 0;
}
}  // namespace

void menu_run_savestate_menu() {
    SaveStateMenuHostState* m = menu_savestate_state();
    forget_released_opening_key(m);
    input_mouse_policy_update(menu_host().window(), false);
    input_mouse_release();
    crash_set_freeze_watch_paused(1);
    while (m->open) {
        drain_events();
        poll_gamepad();
        menu_present_paused_frame();
        trace_note_host_stall();
        input_host().delay_ms(k_cycle_ms);
    }
    crash_set_freeze_watch_paused(0);
    input_mouse_release();
    input_release_arm();
}
