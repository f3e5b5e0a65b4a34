// In-game event tests: a hidden window on SDL's dummy video driver, key
// events pushed into SDL's queue, a millisecond clock and a keyboard the
// test holds, the notices and the menus the event loop opens recorded.
// Virtual gamepads come from the gamepad fixture.
#pragma once
#include "app/host/fullscreen.h"
#include "app/frame/host_hook.h"
#include "app/host/menu_hooks.h"
#include "diag/freeze_watch.h"
#include "tests/input/gamepad_fixture.h"
#include "input/mapping/host_keymap.h"
#include "input/host/input_release.h"
#include "input/menus/menu_events.h"
#include "input/menus/menu_host.h"
#include "input/menus/menu_hotkeys.h"
#include "input/menus/savestate_menu.h"
#include "savestate/netplay/rewind_osd.h"
#include "savestate/slots/savestate_menu.h"
#include "platform/switches.h"

namespace input_test {

inline u64 s_ticks = 0;
inline u64 fake_ticks() { return s_ticks; }

struct Notice {
    std::string text;
    i32 ms;
    bool operator==(const Notice& o) const { return text == o.text && ms == o.ms; }
};
inline std::ostream& operator<<(std::ostream& os, const Notice& n) { return os << "\"" << n.text << "\" " << n.ms; }
inline std::vector<Notice> s_notices;
inline void record_notice(const char* text, i32 ms) { s_notices.push_back({text ? text : "(null)", ms}); }

// Each menu notes its name, and whether the watchdog was paused and the
// settle quiet while it ran.
inline std::vector<std::string> s_menus;
inline void note_menu(const char* name) {
    s_menus.push_back(std::string(name) + (crash_freeze_watch_paused() ? " paused" : " running") +
                      (input_release_pending() ? " settling" : ""));
}
inline const FixedMenuOps k_recording_menus = {
    [] { note_menu("game"); },     [] { note_menu("display"); },     [] { note_menu("cheats"); },
    [] { note_menu("controllers"); }, [] { note_menu("diagnostics"); },
};

class HostEvents : public Gamepads {
  protected:
    void SetUp() override {
        Gamepads::SetUp();
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        // The hidden window never has focus; pads are read all the same.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("corvane events", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        host_set_game_window(window_);
        host_install_menu_hooks();   // the application's window, modes, scanlines, notices and shutdown
        InputHostOps ops = input_host();
        ops.ticks_ms = fake_ticks;
        input_host_install(&ops);
        s_ticks = 100000;
        s_notices.clear();
        s_menus.clear();
        menu_set_notice_hook(record_notice);
        menu_install_fixed_menus(&k_recording_menus);
        menu_load_host_keymap(nullptr);
        menu_hotkeys_reset();
        *menu_savestate_state() = SaveStateMenuHostState{};
        env_unset("PSX_FAST_FORWARD_SPEED");
        env_unset("PSX_FPS_TELEMETRY");
        runtime_switches_read();
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        if (host_fullscreen_mode() != 0) host_apply_fullscreen_mode(window_, 0);
        menu_set_notice_hook(nullptr);
        menu_install_host(nullptr);
        menu_install_fixed_menus(nullptr);
        menu_hotkeys_reset();
        env_unset("PSX_FAST_FORWARD_SPEED");
        env_unset("PSX_FPS_TELEMETRY");
        runtime_switches_read();
        host_set_game_window(nullptr);
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        Gamepads::TearDown();
    }

    // Pushes one key-down and lets the event loop take it.
    void key(i32 keycode, i32 scancode, u16 mods = 0, bool repeat = false) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.sym = keycode;
        e.key.keysym.scancode = (SDL_Scancode)scancode;
        e.key.keysym.mod = mods;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        ASSERT_TRUE(menu_process_events());
    }

    SDL_Window* window_ = nullptr;
};

}  // namespace input_test
