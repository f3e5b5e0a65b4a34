// Switching the game window between windowed (0), borderless desktop (1)
// and exclusive fullscreen (2). The windowed geometry is saved when the
// window first leaves windowed mode, so 2 -> 1 -> 0 comes back to the size
// and position it had before. Every platform call goes through a table of
// operations (SDL by default; tests install their own).
#pragma once
#include "platform/types.h"

struct SDL_Window;

struct FullscreenRect {
    i32 x, y, w, h;
};
struct FullscreenDisplayMode {
    i32 w, h;
    i32 refresh;   // Hz, 0 unknown
};

struct FullscreenOps {
    // Window flags the machine reads.
    bool (*is_borderless)(SDL_Window* w);
    bool (*is_maximized)(SDL_Window* w);
    bool (*is_resizable)(SDL_Window* w);
    void (*restore)(SDL_Window* w);
    void (*maximize)(SDL_Window* w);
    void (*sync)(SDL_Window* w);          // wait for pending geometry changes
    void (*get_position)(SDL_Window* w, i32* x, i32* y);
    void (*get_size)(SDL_Window* w, i32* width, i32* height);
    void (*set_position)(SDL_Window* w, i32 x, i32 y);
    void (*set_size)(SDL_Window* w, i32 width, i32 height);
    void (*set_bordered)(SDL_Window* w, bool bordered);
    void (*set_resizable)(SDL_Window* w, bool resizable);
    bool (*display_bounds)(SDL_Window* w, FullscreenRect* out);
    bool (*desktop_mode)(SDL_Window* w, FullscreenDisplayMode* out);
    // The display's closest fullscreen mode to `want`.
    bool (*closest_mode)(SDL_Window* w, const FullscreenDisplayMode& want, FullscreenDisplayMode* out);
    // The exclusive mode the window takes in fullscreen (null: none chosen).
    bool (*set_fullscreen_mode)(SDL_Window* w, const FullscreenDisplayMode* mode);
    bool (*set_fullscreen)(SDL_Window* w, bool on);
    bool (*cursor_visible)();
    void (*show_cursor)(bool visible);
};

const FullscreenOps& host_fullscreen_sdl_ops();
void host_fullscreen_set_ops(const FullscreenOps* ops);   // null: SDL

// 0 on success or when the mode is already current; -1 on a bad mode
// (>= 3), a missing window or a failing platform call.
i32 host_apply_fullscreen_mode(SDL_Window* window, i32 mode);
// A new window: windowed, nothing saved, decorated, resizable and the
// cursor visible.
void host_fullscreen_reset();
i32 host_fullscreen_mode();
// PS1_OSTRAND_REFRESH_HZ: the refresh wanted for exclusive fullscreen
// (0: the desktop's).
void host_fullscreen_set_refresh_request(i32 hz);
