#include "input/menus/menu_host.h"

#include "input/host/input_gamepad.h"

#include <SDL.h>

namespace {
SDL_Window* no_window() { return nullptr; }
std::string no_value(const char*) { return std::string(); }
void no_store(const char*, const char*) {}
std::string no_path() { return std::string(); }
bool cannot_write() { return false; }
void no_bridge() {}
// The SDL error text is set because the entry's contract promises one with each non-zero result.
i32 no_switch(SDL_Window*, i32) {
    SDL_SetError("window modes are not available");
    return -1;
}
void rebind_players() { input_open_controllers(); }
bool not_opengl() { return false; }
i32 scale_one() { return 1; }

i32 windowed() { return 0; }
bool no_scanlines() { return false; }
float half_strength() { return 0.5f; }
i32 scanlines_unavailable(bool, float) { return 0; }
void drop_notice(const char*, i32) {}
void drop_perf_text(const char*) {}
// Slot selection works even without a host: -3 gives 0, 15 gives 11, and 7 stays 7.
i32 clamped_slot(bool, i32 slot) { return slot < 0 ? 0 : slot > 11 ? 11 : slot; }
void no_rewind() {}
void no_shutdown() {}

// The initialisers are positional and must follow the field order of MenuHostOps. Several entries
// share a signature, so swapping, say, not_opengl and no_scanlines would still compile.
const MenuHostOps k_defaults = {no_window,    no_value,      no_store,       no_path,      cannot_write,
                                no_bridge,    no_switch,     rebind_players, not_opengl,   scale_one,
                                windowed,     no_scanlines,  half_strength,  scanlines_unavailable,
                                drop_notice,  drop_perf_text, clamped_slot,  no_rewind,    no_shutdown};
MenuHostOps s_ops = k_defaults;

template <typename F>
void fill(F& entry, F fallback) {
    if (!entry) entry = fallback;
}
}  // namespace

// The copy comes first, so the caller's table need not outlive the call. A field added to the
// struct needs its own fill line here, or a host that leaves it null would have that null called.
void menu_install_host(const MenuHostOps* ops) {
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
    fill(s_ops.fullscreen_mode, k_defaults.fullscreen_mode);
    fill(s_ops.scanlines_enabled, k_defaults.scanlines_enabled);
    fill(s_ops.scanline_strength, k_defaults.scanline_strength);
    fill(s_ops.set_scanlines, k_defaults.set_scanlines);
    fill(s_ops.osd_show_text, k_defaults.osd_show_text);
    fill(s_ops.osd_set_perf_text, k_defaults.osd_set_perf_text);
    fill(s_ops.savestate_menu_set_open, k_defaults.savestate_menu_set_open);
    fill(s_ops.rewind_toggle, k_defaults.rewind_toggle);
    fill(s_ops.shutdown, k_defaults.shutdown);
}

const MenuHostOps& menu_host() { return s_ops; }
