// What the GPU asks of the OpenGL renderer.
#pragma once
#include "platform/types.h"

struct RendererBackend;

// The "opengl" table to use now (render-thread or direct instance); null
// when the OpenGL renderer cannot be used.
const RendererBackend* gl_get_backend();
// Makes a texture bank current for the next draw (low 16 bits 0 deselects);
// false when banks cannot be used now.
bool select_texture_bank(u32 bank);
// The OpenGL renderer consumes precise vertex data (depth, colour
// perspective or seam handling on); a plain read of a setting.
bool gl_is_pgxp_active();
// Per-triangle wide-surface count of the OpenGL backend (flag 0 from set-up).
void gl_note_wide_triangle_recovery(i32 flag);
