// Renderer choice, and the host front end after the devices: the headless
// set-ups (plain, or with a hidden OpenGL context that must validate), or
// SDL with input, audio, the game window, fullscreen and the display's
// refresh, followed by the present path (startup_present.cpp).
#include "app/options/frontend_mode.h"
#include "app/host/fullscreen.h"
#include "app/host/host_audio.h"
#include "app/host/host_window.h"
#include "app/frame/pacing.h"
#include "app/options/render_options.h"
#include "app/options/run_options.h"
#include "app/startup/startup_state.h"
#include "app/host/window_icon.h"
#include "diag/present_timing.h"
#include "gpu/renderer/renderer.h"
#include "platform/env.h"
#include "present/present_setup.h"
#include "render_gl/gl_options.h"
#include "render_gl/gl_pipeline.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>
#include <string>

bool startup_choose_renderer(StartupState* s) {
    host_apply_rendering_options(&host_run_options(), s->env, s->net.enabled != 0, host_frontend_mode());
    return true;
}

namespace {
// The presenter's post-effects, handed over before each pipeline start.
void hand_over_post_effects(const RunOptions& o) {
    gl_set_post_aa(o.antialiasing_mode);
    set_bloom(o.bloom);
    post_shader(o.post_shader.c_str());
}

// A hidden OpenGL context that validates the OpenGL pipeline without a
// visible window; there is no fallback when it cannot.
bool start_hidden_gl() {
    RunOptions& o = host_run_options();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "corvane: hidden OpenGL SDL init failed: %s\n", SDL_GetError());
        return false;
    }
    host_gl_set_attributes();
    SDL_Window* w = SDL_CreateWindow("corvane hidden OpenGL validation", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                     640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w) {
        std::fprintf(stderr, "corvane: hidden OpenGL window failed: %s\n", SDL_GetError());
        SDL_Quit();
        return false;
    }
    host_set_hidden_gl_window(w);
    set_swap_interval(0);
    hand_over_post_effects(o);
    const bool started = gl_startup(w) != 0;
    host_set_gl_started(started);
    if (started && renderer_get_type() == RENDERER_OPENGL && (SDL_GetWindowFlags(w) & SDL_WINDOW_HIDDEN)) {
        if (!o.netplay_sim) o.requested_scale = (i32)renderer_get_scale();
        set_interpolation(0, 0.0, 0.0, 59.94, 0);
        trace_set_present_backend_name("opengl");
        trace_set_present_mode(0);
        std::printf("corvane: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n");
        return true;
    }
    std::fprintf(stderr, "corvane: hidden OpenGL validation unavailable; refusing fallback\n");
    if (started) gl_shutdown();
    host_set_gl_started(false);
    SDL_DestroyWindow(w);
    host_set_hidden_gl_window(nullptr);
    SDL_Quit();
    return false;
}

// A window needs a display: SDL without one either fails or falls back to
// a driver that shows nothing, and the run would go on unseen until
// killed. Such a driver is kept only when the user named it.
bool video_driver_shows(void) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0)) return true;
    std::string asked;
    return env_get("SDL_VIDEODRIVER", &asked) && asked.find(driver) != std::string::npos;
}

void say_no_display(void) { std::fprintf(stderr, "corvane: no display available; run with --headless\n"); }

// SDL with gamepads, read even while the window lacks focus.
bool init_sdl(const RunOptions& o) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, o.antialiasing ? "1" : "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
    // PS4 and PS5 pads' enhanced reports (with rumble): SDL2 switches them
    // per family.
    SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI_PS4_RUMBLE, "1", SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1", SDL_HINT_OVERRIDE);
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_XBOX, "1");
    const Uint32 wanted = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER;
    if (SDL_WasInit(wanted) != wanted && SDL_Init(wanted) != 0) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        if (SDL_GetNumVideoDrivers() > 0 && !SDL_GetCurrentVideoDriver()) say_no_display();
        return false;
    }
    if (!video_driver_shows()) {
        say_no_display();
        return false;
    }
    return true;
}

Uint32 window_flags(RunOptions* o) {
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (o->renderer == RENDERER_OPENGL) {
        host_gl_set_attributes();
        flags |= SDL_WINDOW_OPENGL;
        if (o->gl_present_at_scale && (o->requested_scale >= 2 || host_internal_resolution_request(*o) == -1))
            flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    }
    if (host_frontend_mode().hidden_window) {
        flags |= SDL_WINDOW_HIDDEN;
        o->fullscreen = 0;
    }
    return flags;
}

bool create_window(StartupState* s, Uint32 flags) {
    const RunOptions& o = host_run_options();
    i32 w = o.window_width, h = 0;
    host_compute_window_size(&w, &h, o.aspect_w, o.aspect_h);
    const std::string* ew = s->env.get("PS1_OSTRAND_WINDOW_WIDTH");
    const std::string* eh = s->env.get("PS1_OSTRAND_WINDOW_HEIGHT");
    if (ew && eh) host_window_size_override(ew->c_str(), eh->c_str(), &w, &h);
    const std::string title = o.window_title_set ? o.window_title : o.display_name;
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!window) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
        return false;
    }
    host_set_game_window(window);
    host_set_window_icon(window, s->program);
    host_fullscreen_reset();
    return true;
}

void apply_fullscreen_and_refresh(const StartupState& s) {
    const RunOptions& o = host_run_options();
    host_fullscreen_set_refresh_request(s.env.integer("PS1_OSTRAND_REFRESH_HZ", 0));
    if (host_apply_fullscreen_mode(host_game_window(), o.fullscreen) != 0)
        std::fprintf(stderr, "Fullscreen setup failed: %s\n", SDL_GetError());
    pacing_set_vsync_mode(o.vsync);
    pacing_set_refresh_overrides(s.env.real("PSX_HOST_REFRESH_HZ", 0.0), s.env.real("PSX_HOST_REFRESH_MAX_HZ", 0.0));
    pacing_sync_host_refresh(true, true);
    pacing_print_cadence();
}

bool start_windowed(StartupState* s) {
    RunOptions& o = host_run_options();
    if (!init_sdl(o)) return false;
    startup_load_input(*s);
    host_audio_start(o);
    host_audio_register();
    if (!create_window(s, window_flags(&o))) return false;
    apply_fullscreen_and_refresh(*s);
    return startup_present(s);
}
}  // namespace

bool startup_frontend(StartupState* s) {
    const FrontendMode& mode = host_frontend_mode();
    if (mode.headless) {
        host_audio_register();
        if (mode.hidden_gl_context && !start_hidden_gl()) return false;
        if (!mode.hidden_gl_context) std::printf("corvane: headless frontend enabled\n");
        startup_texture_packs(*s);
        return true;
    }
    return start_windowed(s);
}
