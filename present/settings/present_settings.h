// The presentation settings as the present path reads them at every
// present, and the pure rule behind the aspect clamp. The setters are the
// public ones of present/present_options.h, present/present_frame.h and
// present/present_setup.h. Emulation thread (or the thread holding the
// OpenGL context); plain statics.
#pragma once
#include <GL/glcorearb.h>

#include "platform/types.h"

struct PresentSettings {
    i32 aspect_num, aspect_den;   // the display aspect, 4:3 by default
    bool scanlines;
    float scanline_strength;      // 0..1
    bool chroma;                  // chroma smoothing of 24-bit frames
    bool depth24;                 // the next present shows a 24-bit display
    i32 fmv_filter;               // 0 nearest, 1 bilinear, 2 sharp bilinear, 3 bicubic
    float gamma;                  // post gamma, 1.0 for the whole run
};
const PresentSettings& present_settings();
// Back to the defaults (tests); the bezel texture's name is forgotten.
void present_settings_reset();

// The bezel artwork's texture, 0 when none.
GLuint present_bezel_texture();
// Deletes the bezel texture (with_context) or forgets its name.
void present_release_bezel(bool with_context);

// The aspect clamp for a GL size limit, an internal scale and a display
// `width` columns wide: narrows num:den so the widened image fits (answer
// 1), or leaves it (answer 0).
i32 present_clamp_aspect(i32 limit, i32 scale, i32 width, i32* num, i32* den);
