// What the in-game menus need of the application around them: the game
// window, the port ini's settings map with its writer and environment
// bridge, the window-mode switch, the renderer facts the diagnostics box
// shows, and reloading the player settings after a controller change.
// The application installs the table at start-up; until then the menus see
// no window, an empty map that cannot be written, a switch that always
// fails and players that are only rebound.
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
};

// Installs `ops` (copied; null entries keep the defaults); null restores
// the defaults.
void menu_install_host(const MenuHostOps* ops);
const MenuHostOps& menu_host();
