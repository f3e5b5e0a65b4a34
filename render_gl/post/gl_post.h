// The renderer's side of the post effects: the anti-aliasing mode that the
// chain reads, and whether the draw path marks bloom sources (stencil bit
// 1 of the VRAM surface) for the chain's mask.
#pragma once
#include "platform/types.h"

// 0 off (the start value), 1 FXAA, 2 high-quality FXAA.
i32 gl_post_aa_mode();
// Set by the chain whenever its need for the mask changes; read by the
// batch flushes and the wide surfaces' centre blit.
void gl_set_bloom_marking(bool on);
bool gl_bloom_marking();
