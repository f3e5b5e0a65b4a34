#include "app/startup/shutdown.h"

#include "app/host/host_audio.h"
#include "app/host/host_window.h"
#include "app/media/guest_console.h"
#include "input/host/input_gamepad.h"
#include "input/host/input_mouse.h"
#include "input/cards/memcard.h"
#include "native_tier/native_shutdown.h"
#include "render_gl/gl_pipeline.h"
#include "savestate/netplay.h"
#include "savestate/netplay/rewind_osd.h"

#include <SDL.h>

// The OpenGL pipeline owns the render and present threads and the context;
// left to the process exit they would be torn down by destructors running
// after the window system is gone.
static void stop_gl_pipeline() {
    if (!host_gl_started()) return;
    gl_shutdown();
    host_set_gl_started(false);
}

void host_shutdown() {
    guest_console_finish();
    input_mouse_policy_reset();
    netplay_shutdown();
    rewind_shutdown();
    card_flush_all();
    autocompile_shutdown();
    capture_abandon_snapshot();
    capture_queue_pending_snapshot();
    capture_flush_at_shutdown();
    host_audio_stop();
    input_close_controllers();
    stop_gl_pipeline();
}

void host_frontend_teardown() {
    stop_gl_pipeline();
    host_release_present_surfaces();
    host_close_window();
    if (SDL_Window* hidden = host_hidden_gl_window()) {
        SDL_DestroyWindow(hidden);
        host_set_hidden_gl_window(nullptr);
    }
    if (SDL_WasInit(0)) SDL_Quit();
}
