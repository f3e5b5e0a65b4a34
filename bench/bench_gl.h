// A hidden OpenGL window for the renderer's benchmarks: SDL's offscreen
// driver (EGL, Mesa at OpenGL 3.3), made the way the program makes its
// windows.
#pragma once
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "app/host/host_window.h"
#include "render_gl/gl_pipeline.h"

// Null when SDL cannot make it.
inline SDL_Window* bench_open_gl_window() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("MESA_GL_VERSION_OVERRIDE", "3.3", 1);
    setenv("MESA_GLSL_VERSION_OVERRIDE", "330", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    host_gl_set_attributes();
    return SDL_CreateWindow("corvane bench", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

// gl_startup with its lines sent to /dev/null; true when it started.
inline bool bench_gl_start_quietly(SDL_Window* window) {
    std::fflush(stdout);
    const int saved = dup(1), null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    const bool ok = gl_startup(window) != 0;
    std::fflush(stdout);
    if (saved >= 0) dup2(saved, 1);
    for (int fd : {saved, null})
        if (fd >= 0) close(fd);
    return ok;
}
