// What only the present path's files share: its memory of the last
// present, the last-frame store and the release of its GL objects.
#pragma once
#include <GL/glcorearb.h>

#include "present/path/present_renderer_hooks.h"

PresentPathMemory& present_path_state();

struct PresentLastFrame {
    GLuint texture, framebuffer;
    i32 width, height;
    bool fixed_4_3, linear;   // of a stored source image (kind 2)
};
const PresentLastFrame& present_last_frame();

// Deletes the path's GL objects (with_context) or forgets their names; the
// last picture and the logged present are forgotten.
void present_path_release(bool with_context);
void present_record_forget();
// The present texture has no storage yet (a new pipeline).
void present_forget_texture_storage();
