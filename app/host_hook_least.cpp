// Least form of the per-VBlank host hook until the frame pump exists: it
// keeps the window responsive and ends the run with exit code 0 when the
// window is closed.
#include "app/host_hook.h"

#include "app/frontend_mode.h"
#include "core/exc/scheduler.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>

static SDL_Window* s_window = nullptr;

void host_set_game_window(SDL_Window* window) { s_window = window; }
SDL_Window* host_game_window() { return s_window; }

void host_close_window() {
    if (s_window) SDL_DestroyWindow(s_window);
    s_window = nullptr;
}

void host_vblank_hook() {
    if (host_is_headless() || !s_window) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            sched_set_exit_origin("sdl_window_close");   // the run report's exit origin
            std::fflush(stdout);
            std::exit(0);
        }
    }
}
