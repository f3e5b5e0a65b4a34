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
