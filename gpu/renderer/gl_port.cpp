/*
 * Forwards calls to the OpenGL renderer through a table of function pointers, testing the entry
 * before each call so that a null one gives a fixed answer.
 */
#include "gpu/renderer/gl_port.h"

namespace {
GlRendererPort s_port;
}  // namespace

// Copies the table, so the caller's need not outlive this call.
void gl_install_port(const GlRendererPort* port) { s_port = port ? *port : GlRendererPort{}; }

const RendererBackend* gl_get_backend() { return s_port.get_backend ? s_port.get_backend() : nullptr; }
// Without banks only the deselecting value (low 16 bits 0) succeeds.
bool select_texture_bank(u32 bank) { return s_port.select_texture_bank ? s_port.select_texture_bank(bank) : (bank & 0xFFFFu) == 0; }
bool select_texture_bank_live_clut(u32 bank) {
    // Without an entry, 0x30000 succeeds and 0x30001 fails.
    return s_port.select_texture_bank_live_clut ? s_port.select_texture_bank_live_clut(bank) : (bank & 0xFFFFu) == 0;
}
bool gl_is_pgxp_active() { return s_port.is_pgxp_active && s_port.is_pgxp_active(); }
void gl_note_wide_triangle_recovery(i32 flag) {
    if (s_port.note_wide_triangle_recovery) s_port.note_wide_triangle_recovery(flag);
}
