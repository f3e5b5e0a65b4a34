// Stand-in until the draw paths use them: the options are kept.
#include "render_gl/gl_options.h"

namespace {
struct GlOptions {
    i32 post_aa = 0;
} s_gl;
}  // namespace

void gl_set_post_aa(i32 mode) { s_gl.post_aa = mode >= 0 && mode <= 2 ? mode : 0; }
