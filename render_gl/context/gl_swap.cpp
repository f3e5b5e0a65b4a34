/*
 * Keeps the requested swap interval in an atomic and hands it to SDL whenever a context exists. A
 * request first synchronises, then stores the value, then raises the generation, and only then
 * touches the context. A reader that sees a new generation therefore finds that request's value or
 * a later one. Start-up calls the apply step itself, which is how a request made before the
 * context existed takes effect.
 */
#include "render_gl/context/gl_swap.h"

#include <SDL.h>

#include <atomic>

#include "render_gl/context/gl_context.h"
#include "render_gl/ring/gl_rt_mode.h"

namespace {
// The present thread reads both while the emulation thread may set them.
std::atomic<i32> s_interval{1};
// Lets a reader notice a repeated request too: setting 1 again leaves the interval unchanged but
// still raises this.
std::atomic<i32> s_generation{0};
}  // namespace

// The context must be current on the calling thread. SDL answers non-zero when it refuses: a
// stored -1 that is refused is applied again as 1 and overwritten, so gl_swap_interval() then
// returns 1. A refused 0 or positive value stays stored. The fallback does not raise the
// generation.
void gl_apply_swap_interval() {
    if (SDL_GL_SetSwapInterval(s_interval.load()) != 0 && s_interval.load() < 0) {
        SDL_GL_SetSwapInterval(1);
        s_interval = 1;
    }
}

// The full sync comes before the new value is stored, so work queued earlier is settled before the
// interval changes. Without a context the request is only remembered.
void set_swap_interval(i32 interval) {
    gl_full_sync_internal("set_swap_interval");
    s_interval = interval;
    // Raised after the value is stored: in the opposite order a reader could see the new
    // generation, fetch the old interval and not look again.
    ++s_generation;
    if (gl_has_context()) gl_apply_swap_interval();
}

i32 gl_swap_interval() { return s_interval; }
i32 gl_swap_interval_generation() { return s_generation; }
