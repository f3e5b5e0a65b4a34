// The presenter's options that start-up hands over.
#pragma once
#include "platform/types.h"

// Scanline effect of the OpenGL presenter (strength clamped to 0..1);
// answers the stored switch (0/1).
i32 set_scanlines(bool enabled, float strength);
// The display aspect: both terms above 0, else 4:3; answers the stored
// numerator.
i32 set_display_aspect(i32 width, i32 height);
i32 fmv_chroma(bool on);   // FMV chroma smoothing; answers the stored switch (0/1)
// OpenGL is the active renderer and nothing of it (dual raster) is hidden
// from a netplay peer.
i32 present_gl_netplay_capable();
