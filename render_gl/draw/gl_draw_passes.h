// The extra passes of a batch draw, shared by the colour and textured
// draws and every replay of a batch into a side surface or a window tile:
// the depth modes of precise-vertex depth and the bloom-source marking.
// The batch's program, vertex array and buffer are bound. The context's
// thread.
#pragma once
#include <GL/glcorearb.h>

#include "platform/types.h"

// Depth set-up for a batch of depth mode `mode` (0 none, 1 depth-tested,
// 2 depth clear), before its blend and stencil state is set. Mode 1 first
// draws the `count` triangle vertices depth-only (depth written,
// less-or-equal; no colour, stencil or blending; `zbias` 0), so that
// overlapping triangles of one batch resolve by depth too, then leaves
// the test on without writes and `zbias` at the tolerance for the colour
// passes. Mode 2 writes the far depth of its vertices: test always,
// writes on, colour off (the caller sets no stencil).
void gl_depth_begin(i32 mode, GLint zbias, i32 count);
// Colour writes and depth writes on, the depth test off, `zbias` 0.
void gl_depth_end(i32 mode, GLint zbias);

// Which marking passes a batch gets: a clear pass (stencil bit 1 to 0
// under every fragment) when it is opaque and not flagged as precise, or
// holds widened lines; a mark pass unless it is opaque and not flagged.
struct GlBloomPasses {
    bool clear, mark;
};
GlBloomPasses gl_bloom_passes(bool opaque, i32 bloom, bool wide_lines);
// Runs the passes over `count` vertices of `primitive` with colour
// writes and blending off; `bcls` is the program's pass uniform (2 clear,
// 1 mark, 0 afterwards). A depth-tested batch marks only what is visible.
// Nothing while marking is off or for a depth-clear batch.
bool gl_bloom_marks(i32 depth_mode);
void gl_bloom_draw(const GlBloomPasses& passes, GLint bcls, GLint zbias, GLenum primitive, i32 count);
