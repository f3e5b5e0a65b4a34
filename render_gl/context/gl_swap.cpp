#include "render_gl/context/gl_swap.h"

#include <SDL.h>

#include "render_gl/context/gl_context.h"

namespace {
i32 s_interval = 1;
i32 s_generation = 0;
}  // namespace

void gl_apply_swap_interval() {
    if (SDL_GL_SetSwapInterval(s_interval) != 0 && s_interval < 0) {
        SDL_GL_SetSwapInterval(1);
        s_interval = 1;
    }
}

void set_swap_interval(i32 interval) {
    s_interval = interval;
    ++s_generation;
    if (gl_has_context()) gl_apply_swap_interval();
}

i32 gl_swap_interval() { return s_interval; }
i32 gl_swap_interval_generation() { return s_generation; }
