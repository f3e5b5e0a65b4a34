// The OpenGL context of the renderer as its other rooms see it: whether
// the pipeline is ready, the context and the window it was made for, and
// the test seams that force start-up's failures.
#pragma once
#include "platform/types.h"

struct SDL_Window;

// 1 once start-up has completed; every GL operation does nothing GL-related
// while it is 0.
bool gl_pipeline_ready();
// The context exists (made on `gl_context_window()`).
bool gl_has_context();
SDL_Window* gl_context_window();
// The renderer's main context (an SDL_GLContext), null without one.
void* gl_context_handle();
// The window's drawable size in pixels; 0 x 0 without context or window.
void gl_drawable_size(i32* width, i32* height);

// Test-only: start-up failures on demand. Zero values force nothing.
struct GlTestSeams {
    i32 fail_allocation_from_scale;    // the surfaces at this scale and above fail to allocate
    bool incomplete_raw_framebuffer;   // the raw framebuffer is made without its texture
    const char* missing_entry_point;   // this entry point loads as missing
    bool broken_shader;                // one program's fragment stage does not compile
};
void gl_set_test_seams(const GlTestSeams* seams);   // null: none
