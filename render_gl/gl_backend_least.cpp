// Stand-in until the OpenGL renderer exists: it is never available.
#include "render_gl/gl_backend.h"

const RendererBackend* gl_get_backend() { return nullptr; }
bool select_texture_bank(u32 bank) { return (bank & 0xFFFFu) == 0; }
bool gl_is_pgxp_active() { return false; }
void gl_note_wide_triangle_recovery(i32) {}
