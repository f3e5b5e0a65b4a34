// Drawing a source texture into the VRAM surface with the texel-copy
// program, the way the copy and the CPU upload both do: the surface bound
// at the surface scale with scissoring and the stencil test on, then one
// or more rectangles, each in the two mask-bit passes.
#pragma once
#include <GL/glcorearb.h>

#include "platform/types.h"

// Binds the surface and the copy program reading `source` on unit 0 at
// surface pixel p / div + offset; `maskset` forces the mask bit.
void gl_copy_pass_begin(GLuint source, i32 maskset, i32 div, i32 offset_x, i32 offset_y);
// Streams the rectangle (x0, y0)-(x1, y1) in VRAM pixels (ends exclusive).
void gl_copy_pass_rect(i32 x0, i32 y0, i32 x1, i32 y1);
// Draws the streamed rectangle in pass 1 (source mask bit clear) or 2 (set).
void gl_copy_pass_draw(i32 pass);
// ... with the given program's uniforms (the copy or the wide copy).
struct GlCopyUniforms;
void gl_copy_pass_draw_with(const GlCopyUniforms& u, i32 pass);
// The two passes of a VRAM copy under the mask flags: pass 1 carries the
// source texels whose mask bit is clear, pass 2 those whose bit is set;
// stencil bit 0 follows the written mask bit, and with the check on only
// pixels whose bit is clear are written.
void gl_copy_pass_mask_draws(const GlCopyUniforms& u, bool check, bool set);
// Restores the default state: no stencil test or scissor, nothing bound.
void gl_copy_pass_end();
