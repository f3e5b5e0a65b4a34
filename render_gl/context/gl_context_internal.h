// Start-up's steps inside the context room.
#pragma once
#include "platform/types.h"

// The present texture, the present and blend programs, the present vertex
// array and the three history textures; false when a program failed.
bool gl_build_present_programs();
// The colour, textured, copy, wide-copy, pack and stencil programs; false
// when one failed. `broken_fragment` replaces the copy program's fragment
// stage (a test seam).
bool gl_build_draw_programs(const char* broken_fragment);
// Looks up the draw programs' uniforms and sets their initial values for
// the surface scale S and the effective scale E.
void gl_init_draw_uniforms(i32 surface_scale, i32 effective_scale);
// The colour, textured, position, empty and present vertex arrays.
void gl_build_vertex_arrays();
// Forgets every program, vertex array and present texture name; with a
// context they are deleted first.
void gl_release_objects(bool with_context);
