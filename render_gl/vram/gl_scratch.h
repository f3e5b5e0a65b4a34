// Growing a scratch texture (RGBA8, on texture unit 0) to a wanted size,
// within the GPU dimension limit. The context's thread.
#pragma once
#include <GL/glcorearb.h>

#include "platform/types.h"

// True when the texture is (now) at least wanted_w x wanted_h; it grows to
// the larger of its size and the wanted one in each dimension. A refusal
// (over the GPU limit, a non-positive size, or an allocation error, after
// which the old size is allocated again) answers false and prints
// "corvane: GL <label> <w>x<h> refused (GPU limit <n>); kept at <w>x<h>"
// the first time for this texture (`refused` remembers it).
bool gl_ensure_scratch_texture(GLuint texture, i32* width, i32* height, i32 wanted_w, i32 wanted_h, const char* label,
                               bool* refused);
