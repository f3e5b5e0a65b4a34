// The renderer's side of the post effects: the anti-aliasing mode that the
// chain reads. Marking the bloom sources for the chain's mask is
// render_gl/gl_bloom_sources.h.
#pragma once
#include "platform/types.h"

// 0 off (the start value), 1 FXAA, 2 high-quality FXAA.
i32 gl_post_aa_mode();
