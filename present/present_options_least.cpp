// Stand-in until the presenter exists: the options are kept for it.
#include "present/present_options.h"

namespace {
bool s_scanlines = false;
float s_scanline_strength = 0.5f;
i32 s_aspect_w = 4, s_aspect_h = 3;
bool s_fmv_chroma = false;
}  // namespace

i32 set_scanlines(bool enabled, float strength) {
    s_scanlines = enabled;
    s_scanline_strength = strength;
    return 0;   // nothing presents scanlines yet
}

void set_display_aspect(i32 width, i32 height) {
    s_aspect_w = width > 0 ? width : 4;
    s_aspect_h = height > 0 ? height : 3;
}

void fmv_chroma(bool on) { s_fmv_chroma = on; }
