// A real OpenGL context for the renderer's tests: SDL's offscreen driver
// (EGL, no X server) with a hidden 640x480 window made the way the program
// makes its windows, Mesa pinned to OpenGL 3.3 and GLSL 330, and softpipe
// in the sanitizer build (llvmpipe's shader JIT registers unwind tables,
// where the sanitizer's slow unwinding deadlocks on the unwinder's lock).
// A test that needs the context fails without it; nothing is skipped.
#pragma once
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "app/host/host_window.h"
#include "gpu/sw/sw_backend.h"
#include "platform/switches.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/gl_pipeline.h"
#include "render_gl/surfaces/gl_surfaces.h"

namespace gl_test {

inline void pin_mesa() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("MESA_GL_VERSION_OVERRIDE", "3.3", 1);
    setenv("MESA_GLSL_VERSION_OVERRIDE", "330", 1);
#ifdef CORVANE_SANITIZED
    setenv("GALLIUM_DRIVER", "softpipe", 1);
#endif
}

// The hidden window on the offscreen driver; null (with the test failed)
// when SDL cannot make it.
inline SDL_Window* open_hidden_window() {
    pin_mesa();
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        ADD_FAILURE() << "SDL video on the offscreen driver: " << SDL_GetError();
        return nullptr;
    }
    host_gl_set_attributes();
    SDL_Window* w = SDL_CreateWindow("corvane GL test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w) ADD_FAILURE() << "hidden OpenGL window: " << SDL_GetError();
    return w;
}

// Every test starts with no pipeline, no seams, the default switches and a
// request of 1x, and ends with the pipeline shut down.
class GlFixture : public testing::Test {
  protected:
    void SetUp() override {
        gl_shutdown();
        gl_set_test_seams(nullptr);
        runtime_switches = RuntimeSwitches{};
        gl_set_scale(1);
        window_ = open_hidden_window();
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        gl_shutdown();
        gl_set_test_seams(nullptr);
        runtime_switches = RuntimeSwitches{};
        if (window_) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Runs start-up with its standard output captured.
    bool start(std::string* out = nullptr) {
        testing::internal::CaptureStdout();
        const bool ok = gl_startup(window_) != 0;
        std::fflush(stdout);
        const std::string text = testing::internal::GetCapturedStdout();
        if (out) *out = text;
        return ok;
    }
    SDL_Window* window_ = nullptr;
};

}  // namespace gl_test
