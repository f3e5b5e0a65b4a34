// The OpenGL pipeline as start-up and shutdown see it: started once on the
// game window (or the hidden validation window), asked for its scale, and
// torn down before the process ends.
#pragma once
#include "platform/types.h"

struct SDL_Window;

// What the renderer made of the requested scale: the launcher's status
// line and the probes read it. Sizes in pixels; the window tile fields
// describe the high-resolution window's tile that holds the displayed area.
struct GlScaleInfo {
    i32 requested;           // the request (1..32)
    i32 effective;           // E, 0 when the pipeline is not ready
    i32 max_scale;           // the largest scale this GPU and budget allow
    i32 gpu_max_dim;         // the GPU dimension limit, 0 when none
    i32 clamp_reasons;       // 1 texture limit, 2 memory budget
    i32 retries;             // allocations retried one scale lower
    i32 budget_mib;
    i32 surface_width;       // the full-VRAM surface, 0 when not ready
    i32 surface_height;
    i32 drawable_width;      // the window, 0 without context or window
    i32 drawable_height;
    i32 surface_scale;       // S, 0 when not ready
    i32 hires_window;        // 1 in high-resolution-window mode
    i32 tile_x;              // the chosen window tile's VRAM x and width
    i32 tile_width;
    i32 tile_pixel_width;
    i32 tile_pixel_height;
    i32 window_allocations;  // times the window was (re)allocated
    i32 tile_count;
    i32 window_mib;          // memory of all tiles
    i32 dynres_levels;       // dynamic-resolution levels, 0 when not ready
};

// Starts the pipeline on the window (its context is created here); nonzero
// when it started. On 0 no context is left and the software renderer is
// the one to use.
i32 gl_startup(SDL_Window* window);
// Deletes the GL objects and the context; works without a context too.
void gl_shutdown(void);
// Fills the report (null: 0); 1 when the pipeline is ready, else 0.
i32 scale_info(GlScaleInfo* out);
