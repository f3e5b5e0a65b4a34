// What only the present path's files share: its memory of the last
// present, the last-frame store and the release of its GL objects.
#pragma once
#include <GL/glcorearb.h>

#include "present/path/present_renderer_hooks.h"
#include "render_gl/context/gl_objects.h"

PresentPathMemory& present_path_state();

// Framebuffer 0 over the whole window with the scissor off, cleared to
// opaque black when `clear` is set.
void present_begin_window(i32 width, i32 height, bool clear);
// The end of a present that shows a frame: the overlays, shots and swap
// between the two present-stage stamps, and the present counted.
void present_finish_counted();
// After a drawn present of `path`: one forced present fewer, and the path
// remembered for the next skip test.
void present_end_real(i32 path);

// Makes the present program of `filter` (0 plain, 1 sharp bilinear, 2
// bicubic, 3 area) current, sampling unit 0, with its stages chosen: chroma
// smoothing, scanlines (the caller sets their strength, lines and scale)
// and `gamma` (none at 1 or at 0 and below). With no stage on it is the bare
// program, which draws the same picture for less. Answers its uniforms.
const GlPresentUniforms& present_use_program(i32 filter, bool chroma, bool scanline, float gamma);

struct PresentLastFrame {
    GLuint texture, framebuffer;
    i32 width, height;
    bool fixed_4_3, linear;   // of a stored source image (kind 2)
};
const PresentLastFrame& present_last_frame();
// The last-frame store now holds a source image (kind 2), drawn by
// present_hold_last at its aspect and with its filter.
void present_note_stored_source(bool fixed_4_3, bool linear);

// Deletes the path's GL objects (with_context) or forgets their names; the
// last picture and the logged present are forgotten.
void present_path_release(bool with_context);
void present_record_forget();
// The present texture has no storage yet (a new pipeline).
void present_forget_texture_storage();
