// Stand-in until the draw paths use them: the options are kept.
#include "render_gl/gl_options.h"

namespace {
struct GlOptions {
    bool pgxp_depth = false, pgxp_color = false;
    i32 pgxp_seam = 0;
    double pgxp_depth_threshold = 4096.0;
} s_gl;
}  // namespace

void set_pgxp_depth(bool on) { s_gl.pgxp_depth = on; }
void set_pgxp_color_perspective(bool on) { s_gl.pgxp_color = on; }
void set_pgxp_seam(i32 mode) { s_gl.pgxp_seam = mode; }
void set_pgxp_depth_threshold(double value) { s_gl.pgxp_depth_threshold = value; }
