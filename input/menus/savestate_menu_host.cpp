/*
 * Holds the table that links the save-state menu and overlays to the save-state service and the
 * present paths. It begins with inert defaults; an install copies the host's entries and fills
 * null ones from those defaults, so each entry stays callable.
 */
#include "input/menus/savestate_menu_host.h"

namespace {
bool never() { return false; }
bool always() { return true; }
bool no_image(const u32** pixels, i32* width, i32* height) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return false;
}
// Zero means not recorded, so menu_savestate_slot_action leaves the menu open.
i32 refused(i32) { return 0; }
bool no_slot(i32) { return false; }
i32 unbound() { return 0; }
void nothing() {}
SDL_Renderer* no_renderer() { return nullptr; }
bool no_frame(SDL_Texture**, SDL_Rect*, SDL_Rect*) { return false; }

// Positional, in the field order of SaveStateMenuHostOps. The repeated never and no_image entries
// mean a misplaced one may still compile.
const SaveStateMenuHostOps k_defaults = {never, no_image, refused, refused, no_slot, never,    always,
                                         no_image, never, unbound, never, nothing, no_renderer, no_frame};
SaveStateMenuHostOps s_ops = k_defaults;

template <typename F>
void fill(F& entry, F fallback) {
    if (!entry) entry = fallback;
}
}  // namespace

// Passing null discards the earlier host completely; entries are not merged with those of a
// previous install.
void menu_savestate_install_host(const SaveStateMenuHostOps* ops) {
    s_ops = ops ? *ops : k_defaults;
    fill(s_ops.menu_is_open, k_defaults.menu_is_open);
    fill(s_ops.menu_render, k_defaults.menu_render);
    fill(s_ops.request_save, k_defaults.request_save);
    fill(s_ops.request_load, k_defaults.request_load);
    fill(s_ops.slot_exists, k_defaults.slot_exists);
    fill(s_ops.blocked_by_game_mode, k_defaults.blocked_by_game_mode);
    fill(s_ops.title_allows_savestates, k_defaults.title_allows_savestates);
    fill(s_ops.osd_image, k_defaults.osd_image);
    fill(s_ops.rewind_overlay_visible, k_defaults.rewind_overlay_visible);
    fill(s_ops.savestate_hotkey, k_defaults.savestate_hotkey);
    fill(s_ops.opengl_present, k_defaults.opengl_present);
    fill(s_ops.opengl_present_last, k_defaults.opengl_present_last);
    fill(s_ops.sw_renderer, k_defaults.sw_renderer);
    fill(s_ops.sw_last_frame, k_defaults.sw_last_frame);
}

// The reference is to the live table, so a holder sees later installs too.
const SaveStateMenuHostOps& menu_savestate_host() { return s_ops; }
