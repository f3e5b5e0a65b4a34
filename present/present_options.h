// The presenter's options that start-up hands over.
#pragma once
#include "platform/types.h"

// Scanline effect of the OpenGL presenter (strength 0..1); nonzero when applied.
i32 set_scanlines(bool enabled, float strength);
void set_display_aspect(i32 width, i32 height);
void fmv_chroma(bool on);   // FMV chroma smoothing
