// Console pixels to RGBA8: each 5-bit channel k becomes k x 8, alpha 255
// when the mask bit (bit 15) is set, else 0.
#pragma once
#include "platform/types.h"

// The w x h rectangle at (x, y) of the 1024-pixel-wide CPU copy into `out`
// (w x h x 4 bytes, rows packed).
void gl_vram_to_rgba(const u16* vram, i32 x, i32 y, i32 w, i32 h, u8* out);
