// What the texture-pack session asks of the OpenGL renderer: the HD texture
// mode (the CPU copy of VRAM is the authority while it is on, so that
// replacement lookups see exact console texels), the cache of uploaded
// replacement textures keyed by (replacement key, session generation), and
// the full sync that parks the render thread. Emulation thread only,
// except gl_find_hd_texture, which the draw-time lookup asks wherever the
// renderer runs.
#pragma once
#include "platform/types.h"

// 0 or 1 (nonzero counts as 1). Switching on reads the GPU's drawing back
// into the CPU copy first; switching off rebuilds the GPU copy from the
// CPU copy. While a recorded HD upload is open, switching on only leaves
// a request that the upload's end carries out.
void set_hd_texture_mode(int mode);
int gl_hd_texture_mode();
// Deletes every cached replacement texture (after drawing what is batched).
void clear_hd_texture_cache();
// Parks the render thread for the caller; `label` names the caller in
// diagnostics.
void gl_full_sync(const char* label);
// 1 with the cached texture's size when (key, generation) is cached, else
// 0 with the outputs untouched.
int gl_find_hd_texture(u64 key, u64 generation, i32* width, i32* height);
