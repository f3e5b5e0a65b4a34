// The OpenGL pipeline as start-up and shutdown see it: started once on the
// game window (or the hidden validation window), asked for its scale, and
// torn down before the process ends.
#pragma once
#include "platform/types.h"

struct SDL_Window;

// What the renderer made of the requested scale, for the start-up status line.
struct GlScaleInfo {
    i32 requested_scale;
    i32 effective_scale;
    i32 drawable_w, drawable_h;
    i32 max_scale;
    i32 clamp_reason;   // 0 none
};

// Starts the pipeline on the window (its context is created here); nonzero
// when it started.
i32 gl_startup(SDL_Window* window);
// Leaves render-thread mode (stopping the render and present threads),
// deletes the GL objects and the context. Does nothing when nothing runs.
void gl_shutdown(void);
void scale_info(GlScaleInfo* out);
