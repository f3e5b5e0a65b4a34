// The display description that the widescreen engine derives from the GPU's
// display registers, and the query that fills it.
#pragma once
#include "platform/types.h"

struct GpuDisplayInfo {
    i32 display_x, display_y;   // VRAM origin of the displayed area
    i32 width, height;
    i32 frame_lines;
    i32 crop_top, crop_skip;
    i32 screen_offset_y;
    i32 depth24;                // 0/1
    i32 disabled;               // 0/1
};

// Fills `out`; returns frame_lines.
i32 gpu_get_display_info(GpuDisplayInfo* out);
