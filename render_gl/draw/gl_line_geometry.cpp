/*
 * Turns a line between two integer pixels into six corners, pushing the ends outward along its
 * slope and then spreading them half a pixel to each side.
 */
#include "render_gl/draw/gl_line_geometry.h"

#include <cmath>

void gl_widen_line(i32 x0, i32 y0, i32 x1, i32 y1, GlLineCorner out[6]) {
    const float px0 = (float)x0 + 0.5f, py0 = (float)y0 + 0.5f, px1 = (float)x1 + 0.5f, py1 = (float)y1 + 0.5f;
    const float dx = px1 - px0, dy = py1 - py0;
    float ex, ey, hx, hy;
    if (std::fabs(dy) <= std::fabs(dx)) {
        // Shallow (or a single point): extended along x, one pixel tall.
        const float sx = dx < 0.0f ? -1.0f : 1.0f;
        ex = 0.5f * sx;
        // A single point has dx 0 and skips the division, which leaves a one pixel square.
        ey = dx != 0.0f ? dy * 0.5f * sx / dx : 0.0f;
        hx = 0.0f, hy = 0.5f;
    } else {
        const float sy = dy < 0.0f ? -1.0f : 1.0f;
        ex = dx * 0.5f * sy / dy;
        ey = 0.5f * sy;
        hx = 0.5f, hy = 0.0f;
    }
    // From (0, 0) to (4, 2), e is (0.5, 0.25), so the ends become (0, 0.25) and (5, 2.75).
    const float ax = px0 - ex, ay = py0 - ey, bx = px1 + ex, by = py1 + ey;
    out[0] = {ax - hx, ay - hy, 0};
    out[1] = {bx - hx, by - hy, 1};
    out[2] = {ax + hx, ay + hy, 0};
    out[3] = {ax + hx, ay + hy, 0};
    out[4] = {bx - hx, by - hy, 1};
    out[5] = {bx + hx, by + hy, 1};
}
