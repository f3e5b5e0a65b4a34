// What the GPU asks of the OpenGL renderer. The OpenGL renderer sits above
// the machine: it installs its port at start-up. Until it does (or for
// entries left null) it is never available.
#pragma once
#include "platform/types.h"

struct RendererBackend;

struct GlRendererPort {
    const RendererBackend* (*get_backend)();
    bool (*select_texture_bank)(u32 bank);
    bool (*select_texture_bank_live_clut)(u32 bank);
    bool (*is_pgxp_active)();
    void (*note_wide_triangle_recovery)(i32 flag);
};
void gl_install_port(const GlRendererPort* port);   // null: none

// The "opengl" table to use now (render-thread or direct instance); null
// when the OpenGL renderer cannot be used.
const RendererBackend* gl_get_backend();
// Makes a texture bank current for the next draw (low 16 bits 0 deselects);
// false when banks cannot be used now.
bool select_texture_bank(u32 bank);
// The same for a bank whose palette stays live in VRAM: the bank supplies
// the texel indices, the CLUT is read from VRAM.
bool select_texture_bank_live_clut(u32 bank);
// The OpenGL renderer consumes precise vertex data (depth, colour
// perspective or seam handling on); a plain read of a setting.
bool gl_is_pgxp_active();
// Per-triangle wide-surface count of the OpenGL backend (flag 0 from set-up).
void gl_note_wide_triangle_recovery(i32 flag);
