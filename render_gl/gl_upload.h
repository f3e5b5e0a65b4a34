// Statistics of the OpenGL renderer's uploads of CPU-written VRAM, kept
// while the runtime performance diagnostics are on (all 0 otherwise). Times
// are performance-counter ticks (nanoseconds here). Any thread; the copy
// may mix moments while the render thread uploads.
#pragma once
#include "platform/types.h"

struct GlUploadStats {
    u64 flushes;         // calls that pushed at least one queued rectangle
    u64 rectangles;      // rectangles pushed
    u64 texels;          // width x height of those rectangles
    u64 convert_ticks;   // converting 16-bit pixels to RGBA
    u64 upload_ticks;    // texture uploads
    u64 redraw_ticks;    // redrawing the rectangles at the internal scale
};

void gl_get_upload_stats(GlUploadStats* out);   // null: nothing
void gl_reset_upload_stats();
