/*
 * Moves an SDL window between windowed (0), borderless over the whole display (1) and exclusive
 * fullscreen (2). Every window call goes through a table of operations, SDL's own unless another
 * one has been set. Leaving mode 0 records the window's geometry and flags; each switch then drops
 * fullscreen, and either covers the display or puts the recorded state back before the last step.
 * The mode, the record and the refresh request are plain statics without a lock, so calls must not
 * overlap.
 */
#include "app/host/fullscreen.h"

#include <SDL.h>
#include <cmath>
#include <cstdio>

namespace {
// Filled only when mode 0 is left and kept through switches between 1 and 2, so the way back to a
// window still finds the original values.
struct SavedWindow {
    bool decorated = true;
    bool maximized = false;
    bool resizable = true;
    i32 x = 0, y = 0, w = 0, h = 0;
    bool saved = false;
    bool cursor_visible = true;
};

i32 s_mode = 0;
SavedWindow s_saved;
// Zero means no request: the mode closest to the desktop's is then used.
i32 s_refresh_request = 0;
const FullscreenOps* s_ops = nullptr;

const FullscreenOps& ops() { return s_ops ? *s_ops : host_fullscreen_sdl_ops(); }

// SDL2 forms of the operations.
int display_of(SDL_Window* w) {
    const int index = SDL_GetWindowDisplayIndex(w);
    // SDL reports a failure as a negative index; the first display stands in for it.
    return index < 0 ? 0 : index;
}
bool sdl_is_borderless(SDL_Window* w) { return (SDL_GetWindowFlags(w) & SDL_WINDOW_BORDERLESS) != 0; }
bool sdl_is_maximized(SDL_Window* w) { return (SDL_GetWindowFlags(w) & SDL_WINDOW_MAXIMIZED) != 0; }
bool sdl_is_resizable(SDL_Window* w) { return (SDL_GetWindowFlags(w) & SDL_WINDOW_RESIZABLE) != 0; }
void sdl_restore(SDL_Window* w) { SDL_RestoreWindow(w); }
void sdl_maximize(SDL_Window* w) { SDL_MaximizeWindow(w); }
// SDL2 has no window sync: let the platform's pending events through.
void sdl_sync(SDL_Window*) { SDL_PumpEvents(); }
void sdl_get_position(SDL_Window* w, i32* x, i32* y) { SDL_GetWindowPosition(w, x, y); }
void sdl_get_size(SDL_Window* w, i32* width, i32* height) { SDL_GetWindowSize(w, width, height); }
void sdl_set_position(SDL_Window* w, i32 x, i32 y) { SDL_SetWindowPosition(w, x, y); }
void sdl_set_size(SDL_Window* w, i32 width, i32 height) { SDL_SetWindowSize(w, width, height); }
void sdl_set_bordered(SDL_Window* w, bool on) { SDL_SetWindowBordered(w, on ? SDL_TRUE : SDL_FALSE); }
void sdl_set_resizable(SDL_Window* w, bool on) { SDL_SetWindowResizable(w, on ? SDL_TRUE : SDL_FALSE); }
bool sdl_display_bounds(SDL_Window* w, FullscreenRect* out) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(display_of(w), &r) != 0) return false;
    *out = FullscreenRect{r.x, r.y, r.w, r.h};
    return true;
}
bool sdl_desktop_mode(SDL_Window* w, FullscreenDisplayMode* out) {
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(display_of(w), &m) != 0) return false;
    *out = FullscreenDisplayMode{m.w, m.h, m.refresh_rate};
    return true;
}
bool sdl_closest_mode(SDL_Window* w, const FullscreenDisplayMode& want, FullscreenDisplayMode* out) {
    SDL_DisplayMode m;
    // The format and driver data stay zero, which SDL takes as no preference.
    SDL_zero(m);
    m.w = want.w;
    m.h = want.h;
    m.refresh_rate = want.refresh;
    SDL_DisplayMode got;
    if (!SDL_GetClosestDisplayMode(display_of(w), &m, &got)) return false;
    *out = FullscreenDisplayMode{got.w, got.h, got.refresh_rate};
    return true;
}
bool sdl_set_fullscreen_mode(SDL_Window* w, const FullscreenDisplayMode* mode) {
    // Null drops the window's own fullscreen mode and returns to SDL's default. Either way this
    // only sets what fullscreen will use; it does not enter it.
    if (!mode) return SDL_SetWindowDisplayMode(w, nullptr) == 0;
    SDL_DisplayMode m;
    SDL_zero(m);
    m.w = mode->w;
    m.h = mode->h;
    m.refresh_rate = mode->refresh;
    return SDL_SetWindowDisplayMode(w, &m) == 0;
}
bool sdl_set_fullscreen(SDL_Window* w, bool on) { return SDL_SetWindowFullscreen(w, on ? SDL_WINDOW_FULLSCREEN : 0) == 0; }
bool sdl_cursor_visible() { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }
void sdl_show_cursor(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

// The entries are matched by position, so their order must follow the members of FullscreenOps.
// Swapping two with the same signature, such as the borderless and maximized queries, would still
// compile.
const FullscreenOps k_sdl_ops = {
    sdl_is_borderless, sdl_is_maximized, sdl_is_resizable, sdl_restore,        sdl_maximize,
    sdl_sync,          sdl_get_position, sdl_get_size,     sdl_set_position,   sdl_set_size,
    sdl_set_bordered,  sdl_set_resizable, sdl_display_bounds, sdl_desktop_mode, sdl_closest_mode,
    sdl_set_fullscreen_mode, sdl_set_fullscreen, sdl_cursor_visible, sdl_show_cursor,
};

void save_windowed_state(SDL_Window* w) {
    const FullscreenOps& o = ops();
    s_saved.decorated = !o.is_borderless(w);
    s_saved.maximized = o.is_maximized(w);
    s_saved.resizable = o.is_resizable(w);
    // The maximized flag is read above, before this clears it. Restoring first makes the position
    // and size below those of the normal window instead of the maximized one.
    if (s_saved.maximized) {
        o.restore(w);
        o.sync(w);
    }
    o.get_position(w, &s_saved.x, &s_saved.y);
    o.get_size(w, &s_saved.w, &s_saved.h);
    s_saved.cursor_visible = o.cursor_visible();
    s_saved.saved = true;
}

// The exclusive mode: the closest to the desktop's, or the one at the
// refresh PS1_OSTRAND_REFRESH_HZ asks for when the display offers it.
bool choose_exclusive_mode(SDL_Window* w, FullscreenDisplayMode* chosen) {
    const FullscreenOps& o = ops();
    FullscreenDisplayMode desktop;
    if (!o.desktop_mode(w, &desktop) || !o.closest_mode(w, desktop, chosen)) return false;
    const i32 r = s_refresh_request;
    if (r <= 0) return true;
    FullscreenDisplayMode at_r;
    // The closest mode may have quite another refresh, so the result is checked: a request for 60
    // accepts 60 but refuses 59. A refusal leaves the desktop's mode in chosen and still counts as
    // success.
    if (o.closest_mode(w, FullscreenDisplayMode{desktop.w, desktop.h, r}, &at_r) && std::abs(at_r.refresh - r) <= 0.6) {
        *chosen = at_r;
        std::printf("Brackwater: requested refresh %d Hz accepted at %dx%d\n", r, at_r.w, at_r.h);
    } else {
        std::printf("Brackwater: refresh %d Hz unsupported at %dx%d; using desktop %.2f Hz\n", r, desktop.w, desktop.h,
                    (double)desktop.refresh);
    }
    return true;
}
}  // namespace

const FullscreenOps& host_fullscreen_sdl_ops() { return k_sdl_ops; }
// Only the pointer is kept, so the table must outlive its use; null brings SDL's operations back.
void host_fullscreen_set_ops(const FullscreenOps* table) { s_ops = table; }
// Read only when mode 2 is entered: a window already in exclusive fullscreen keeps its refresh
// until it leaves and comes back.
void host_fullscreen_set_refresh_request(i32 hz) { s_refresh_request = hz > 0 ? hz : 0; }
i32 host_fullscreen_mode() { return s_mode; }

// Forgets the mode and the record without touching the window; the operations table and the
// refresh request stay.
void host_fullscreen_reset() {
    s_mode = 0;
    s_saved = SavedWindow();
}

i32 host_apply_fullscreen_mode(SDL_Window* w, i32 mode) {
    if (mode < 0 || mode >= 3 || !w) return -1;
    if (mode == s_mode) return 0;
    const FullscreenOps& o = ops();
    // Only from mode 0: saving on the way from 1 to 2 would record the borderless, display-sized
    // window as the one to return to.
    if (s_mode == 0) save_windowed_state(w);

    FullscreenRect bounds{};
    FullscreenDisplayMode exclusive{};
    // Both lookups come before fullscreen, border or display mode is changed, so a display that
    // cannot answer ends the switch early.
    if (mode == 1 && !o.display_bounds(w, &bounds)) return -1;
    if (mode == 2 && !choose_exclusive_mode(w, &exclusive)) return -1;

    if (!o.set_fullscreen(w, false) || !o.set_fullscreen_mode(w, mode == 2 ? &exclusive : nullptr)) return -1;
    o.restore(w);
    o.sync(w);

    if (mode == 1) {
        o.set_bordered(w, false);
        o.set_resizable(w, false);
        // The display's own origin is used, so a window on a second display at x = 1920 covers
        // that one and not the first.
        o.set_position(w, bounds.x, bounds.y);
        o.set_size(w, bounds.w, bounds.h);
        o.sync(w);
        s_mode = 1;
        o.show_cursor(false);
        return 0;
    }
    // Mode 2 passes here too: coming from mode 1, this undoes the borderless look before exclusive
    // fullscreen is entered.
    o.set_bordered(w, s_saved.decorated);
    o.set_resizable(w, s_saved.resizable);
    o.set_size(w, s_saved.w, s_saved.h);
    o.set_position(w, s_saved.x, s_saved.y);
    if (mode == 2 && !o.set_fullscreen(w, true)) return -1;
    // Maximizing comes after the size and position, so the recorded rectangle is what a later
    // restore goes back to.
    if (mode == 0 && s_saved.maximized) o.maximize(w);
    s_mode = mode;
    // The cursor is hidden in mode 2, and in mode 0 it comes back only if it was visible when the
    // state was saved.
    o.show_cursor(mode == 0 && s_saved.cursor_visible);
    return 0;
}
