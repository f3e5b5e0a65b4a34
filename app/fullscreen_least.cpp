// Least form until the window module's display modes exist: SDL's own
// fullscreen switch, borderless as the desktop-sized fullscreen and
// exclusive as the window's fullscreen display mode.
#include "app/fullscreen.h"

#include <SDL.h>

static i32 s_mode = 0;

i32 host_apply_fullscreen_mode(SDL_Window* window, i32 mode) {
    if (mode < 0 || mode >= 3 || !window) return -1;
    if (mode == s_mode) return 0;
    const Uint32 flags = mode == 2 ? SDL_WINDOW_FULLSCREEN : mode == 1 ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
    if (SDL_SetWindowFullscreen(window, flags) != 0) return -1;
    s_mode = mode;
    return 0;
}

i32 host_fullscreen_mode() { return s_mode; }
