// Where the software present path draws the guest picture: in logical
// units (480 lines times the scale, letter-boxed by SDL) or, once the
// renderer's output size is known, in output pixels as the largest centred
// rectangle of the picture's aspect. Short 4:3 pictures (fewer than 240
// lines, or 192 in output pixels) keep their line proportion.
#pragma once
#include "platform/types.h"

struct PresentRect {
    i32 x, y, w, h;
};

struct PresentRectInput {
    i32 scale;            // renderer scale, >= 1
    i32 present_width;    // logical width of the present (the display aspect at 480 x scale)
    bool keep_43;         // shown at 4:3 whatever the display aspect
    i32 lines;            // lines of the picture
    i32 output_w, output_h;
    i32 aspect_w, aspect_h;      // the display aspect
    i32 override_w, override_h;  // PS1_OSTRAND_OUTPUT_ASPECT (0: none)
    bool fill;                   // PS1_OSTRAND_FILL_SCREEN
};

PresentRect host_present_logical_rect(const PresentRectInput& in);
// The output pixels go through the OpenGL presents' own rule
// (present_fit_rect_with), with the short-display share for keep-4:3 pictures.
PresentRect host_present_output_rect(const PresentRectInput& in);

// PS1_OSTRAND_OUTPUT_ASPECT ("16:9" or "21:9", anything else none) and
// PS1_OSTRAND_FILL_SCREEN (first character '1'), read at every call.
void host_present_output_overrides(i32* aspect_w, i32* aspect_h, bool* fill);
