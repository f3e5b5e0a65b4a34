/*
 * Keeps the mode flags in one static; until the setter runs, each reader sees the defaults, all
 * false.
 */
#include "app/options/frontend_mode.h"

static FrontendMode s_mode;

void host_set_frontend_mode(const FrontendMode& mode) {
    s_mode = mode;
    if (s_mode.hidden_gl_context) s_mode.headless = true;
}

const FrontendMode& host_frontend_mode() { return s_mode; }
bool host_is_headless() { return s_mode.headless; }
bool host_no_interaction() { return s_mode.headless || s_mode.hidden_window; }
