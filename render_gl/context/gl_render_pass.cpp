/*
 * Keeps no state: one call does nothing, the other echoes its argument.
 */
#include "render_gl/context/gl_render_pass.h"

void stereo_reset() {}
bool pass_set_flip_shown(bool shown) { return shown; }
