// The generation surfaces: where an in-between frame is drawn. They mirror
// VRAM (the main one) or a native-wide surface (the wide one) at the
// current scale, so the renderer's drawing code can be pointed at them
// unchanged by swapping object names. Render thread, with the GL context.
#pragma once
#include <GL/glcorearb.h>

#include "platform/types.h"

struct FramegenSurface {
    GLuint framebuffer, texture, depth_stencil;
    i32 scale;   // 0: none
    i32 width;   // in console pixels (1024 for the main one, W for the wide one)
};
struct FramegenTargets {
    FramegenSurface main, wide;
};
const FramegenTargets& framegen_targets();

// Makes sure the main surface exists at the current scale and, with wide
// != 0, the wide one at the current scale and wide width. 0 on failure.
i32 framegen_ensure_targets(i32 wide);
// Clears colour to transparent black, stencil to 0 and depth to 1, and
// tells the cost estimator to skip its next samples (a new surface costs).
void framegen_clear_target(GLuint framebuffer);
// Copies the rectangle (texels) from one framebuffer to another, nearest.
void framegen_blit_rect(GLuint source, GLuint destination, i32 sx, i32 sy, i32 dx, i32 dy, i32 width, i32 height);
// Deletes both surfaces (frame generation switched off).
void framegen_release_surfaces();
