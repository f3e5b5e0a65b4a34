// Stand-in until the render thread exists: it never runs and its ring
// counts nothing.
#include "render_gl/gl_render_thread.h"

bool gl_is_render_thread_mode(void) { return false; }

void gl_ring_get_stats(RenderThreadStats* out) {
    if (out) *out = RenderThreadStats{};
}
