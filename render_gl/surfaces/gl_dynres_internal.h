// What only the level switch's own files share: its GL objects and the
// pass helpers.
#pragma once
#include <GL/glcorearb.h>

#include "platform/types.h"

struct GlDynresResources {
    GLuint downsample_program, upsample_program, rescale_program;
    GLint down_hr, down_s, up_src, up_s, re_src, re_old, re_new, re_off, re_src_off;
    GLuint onex_texture, onex_framebuffer;   // RGBA8 1024x512
};
extern GlDynresResources gl_dynres_res;
extern const char k_vs_fullscreen_switch[];

// A full-screen pass into the framebuffer's viewport with scissor, blending
// and stencil off and every channel written; the program is current and
// the source is on unit 0. The end draws the triangle and unbinds.
void gl_dynres_begin_pass(GLuint framebuffer, i32 x, i32 y, i32 w, i32 h, GLuint program, GLuint source);
void gl_dynres_end_pass();
// A new pipeline starts with no switches counted.
void gl_dynres_reset_counters();
// The test seam: surfaces at this level are not to be made.
bool gl_dynres_allocation_fails(i32 level);
// The native-wide surfaces brought from the old level to the new one; the
// number made again.
i32 gl_dynres_rescale_wide_surfaces(i32 old_level, i32 new_level);
