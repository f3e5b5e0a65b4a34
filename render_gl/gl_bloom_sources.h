// Bloom sources. While marking is on, every batch the draw path draws
// (into the VRAM surface, a native-wide side surface or a window tile) is
// followed by passes that set stencil bit 1 of that surface where precise
// 3D primitives and additive ones (semi-transparency modes 1 and 3) landed,
// and clear it under other opaque primitives; the post-effect chain reads
// the bit as the mask of what may glow. Depth-clear batches do not mark.
// Turning marking on or off recomputes whether the renderer consumes
// precise vertex data (gl_is_pgxp_active, gpu/renderer/gl_port.h): the
// marks need the GPU's precise vertices and depths.
#pragma once
#include "platform/types.h"

// The stencil bit that marks a bloom source.
constexpr u32 GL_STENCIL_BLOOM_BIT = 2;

// Performs the full sync, stores the flag (0 or 1) and answers non-zero
// when precise vertex data are now in use (marking or a precise-vertex
// option of render_gl/gl_options.h).
i32 gl_set_bloom_marking(i32 on);
bool gl_bloom_marking();
// While frame generation redraws a frame its batches do not mark (the
// mask stays the real frame's).
void gl_bloom_marking_suspend(bool suspended);
