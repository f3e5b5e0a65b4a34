/*
 * Keeps the table of host functions that the menus call through, with a fallback for every entry,
 * so callers need no null checks. Installing a table copies it and fills its empty entries; before
 * that, the fallbacks answer.
 */
#include "input/menu_host.h"

#include "input/input_gamepad.h"

#include <SDL.h>

namespace {
SDL_Window* no_window() { return nullptr; }
std::string no_value(const char*) { return std::string(); }
void no_store(const char*, const char*) {}
std::string no_path() { return std::string(); }
bool cannot_write() { return false; }
void no_bridge() {}
i32 no_switch(SDL_Window*, i32) {
    // Sets the error text so that SDL_GetError can explain the -1.
    SDL_SetError("window modes are not available");
    return -1;
}
void rebind_players() { input_open_controllers(); }
bool not_opengl() { return false; }
i32 scale_one() { return 1; }

// Filled by position, so the order must match the struct's fields; swapping two entries of the
// same signature would still compile.
const MenuHostOps k_defaults = {no_window,  no_value,  no_store,       no_path,    cannot_write,
                                no_bridge,  no_switch, rebind_players, not_opengl, scale_one};
MenuHostOps s_ops = k_defaults;

template <typename F>
void fill(F& entry, F fallback) {
    if (!entry) entry = fallback;
}
}  // namespace

void menu_install_host(const MenuHostOps* ops) {
    // Copied, so the caller's table need not outlive this call. Null restores the fallbacks.
    s_ops = ops ? *ops : k_defaults;
    fill(s_ops.window, k_defaults.window);
    fill(s_ops.ini_get, k_defaults.ini_get);
    fill(s_ops.ini_set, k_defaults.ini_set);
    fill(s_ops.ini_path, k_defaults.ini_path);
    fill(s_ops.ini_write, k_defaults.ini_write);
    fill(s_ops.ini_apply_env, k_defaults.ini_apply_env);
    fill(s_ops.apply_fullscreen_mode, k_defaults.apply_fullscreen_mode);
    fill(s_ops.reload_players, k_defaults.reload_players);
    fill(s_ops.opengl_active, k_defaults.opengl_active);
    fill(s_ops.internal_scale, k_defaults.internal_scale);
}

const MenuHostOps& menu_host() { return s_ops; }
