#include "tools/exe_runner/runner_gl.h"

#include <SDL.h>
#include <cstdio>

#include "app/host/host_window.h"
#include "gpu/renderer/renderer.h"
#include "render_gl/context/gl_backend.h"
#include "render_gl/gl_frame.h"
#include "render_gl/gl_pipeline.h"
#include "render_gl/surfaces/gl_surfaces.h"

namespace {
SDL_Window* s_window = nullptr;
}  // namespace

bool runner_start_opengl(i32 scale, std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *error = std::string("no video driver for the OpenGL context: ") + SDL_GetError();
        return false;
    }
    host_gl_set_attributes();
    s_window = SDL_CreateWindow("exe_runner", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!s_window) {
        *error = std::string("no hidden OpenGL window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    gl_set_scale((u32)scale);
    if (!gl_startup(s_window)) {
        *error = "the OpenGL pipeline did not start";
        runner_stop_opengl();
        return false;
    }
    // The machine's reset hands the GPU's VRAM to the table's "init".
    renderer_use_backend(gl_direct_backend(), RENDERER_OPENGL);
    return true;
}

void runner_stop_opengl() {
    if (!s_window) return;
    sync_cpu();
    renderer_use_backend(nullptr, RENDERER_SOFTWARE);
    gl_shutdown();
    SDL_DestroyWindow(s_window);
    s_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
