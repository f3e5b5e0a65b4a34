// Front-end mode flags: fixed once by the command line, read process-wide.
//
// headless:       no window, audio device, controllers, dialogs or boxes
// hidden GL:      a hidden OpenGL context for validation (implies headless)
// hidden window:  the game window exists but is hidden; no dialogs or boxes
#pragma once

struct FrontendMode {
    bool headless = false;
    bool hidden_gl_context = false;
    bool hidden_window = false;
};

void host_set_frontend_mode(const FrontendMode& mode);
const FrontendMode& host_frontend_mode();
bool host_is_headless();
// True when nothing may be asked of the player through a window (headless or
// hidden window): prompts refuse and messages only go to standard error.
bool host_no_interaction();
