// What the texture-pack session asks of the OpenGL renderer: the HD texture
// mode (the renderer keeps its CPU copy of VRAM current while it is on),
// the cache of uploaded replacement textures keyed by (replacement key,
// session generation), and the full sync that parks the render thread.
// Emulation thread only, except gl_find_hd_texture, which the draw-time
// lookup asks wherever the renderer runs.
//
// Least forms until the renderer keeps replacement textures: the mode is
// stored, nothing is cached and there is no render thread to park.
#pragma once
#include "platform/types.h"

// 0 or 1 (nonzero counts as 1).
void set_hd_texture_mode(int mode);
int gl_hd_texture_mode();
// Deletes every cached replacement texture.
void clear_hd_texture_cache();
// Parks the render thread for the caller; `label` names the caller in
// diagnostics.
void gl_full_sync(const char* label);
// 1 with the cached texture's size when (key, generation) is cached, else
// 0 with the outputs untouched.
int gl_find_hd_texture(u64 key, u64 generation, i32* width, i32* height);
