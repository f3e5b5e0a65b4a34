// What the in-game menus, hotkeys and event loop need of the application
// and the save-state side around them: the game window, the port ini's
// settings map with its writer and environment bridge, the window-mode
// switch, the renderer facts the diagnostics box shows, reloading the
// player settings after a controller change, the scanline switch, the
// on-screen notices, the save-state menu image, rewind and the shutdown.
// The application installs the table at start-up; until then the menus see
// no window, an empty map that cannot be written, a switch that always
// fails, players that are only rebound, no scanlines, dropped notices, a
// menu image that only keeps its slot, no rewind and no shutdown work.
// Emulation thread only.
#pragma once
#include "platform/types.h"

#include <string>

struct SDL_Window;

struct MenuHostOps {
    SDL_Window* (*window)(void);                  // the game window; null without one
    std::string (*ini_get)(const char* key);      // "" when absent
    void (*ini_set)(const char* key, const char* value);   // creates a missing key
    std::string (*ini_path)(void);                // the port ini's path
    bool (*ini_write)(void);                      // the atomic rewrite; false when it failed
    void (*ini_apply_env)(void);                  // bridges the map into the settings store
    // 0 when the window is in mode 0 windowed, 1 borderless or 2 exclusive
    // fullscreen; non-zero with SDL's error text set otherwise.
    i32 (*apply_fullscreen_mode)(SDL_Window* window, i32 mode);
    void (*reload_players)(void);                 // player slots and "map." keys from the map
    bool (*opengl_active)(void);
    i32 (*internal_scale)(void);
    // The hotkeys' and the event loop's services: the window mode in use,
    // the scanline switch, the on-screen notices and performance readout,
    // the save-state menu image, rewind and the orderly shutdown.
    i32 (*fullscreen_mode)(void);                 // 0 windowed, 1 borderless, 2 exclusive
    bool (*scanlines_enabled)(void);
    float (*scanline_strength)(void);
    i32 (*set_scanlines)(bool enabled, float strength);
    void (*osd_show_text)(const char* text, i32 duration_ms);
    void (*osd_set_perf_text)(const char* text);  // null clears it
    i32 (*savestate_menu_set_open)(bool open, i32 slot);   // returns the slot clamped to 0..11
    void (*rewind_toggle)(void);
    void (*shutdown)(void);
};

// Installs `ops` (copied; null entries keep the defaults); null restores
// the defaults.
void menu_install_host(const MenuHostOps* ops);
const MenuHostOps& menu_host();
