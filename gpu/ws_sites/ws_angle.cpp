// Angle widening for the angle sites: a view half-angle (4096 units a turn)
// whose tangent grows with the screen's half width, 160 console pixels
// plus the margin.
#include <cmath>

#include "gpu/setup/setup.h"

i32 ws_widen_angle(i32 angle, i32 margin) {
    if (margin <= 0) return angle;
    if (angle == 0) return 0;
    if ((u32)angle < 1 || (u32)angle > 1023) return 1023;
    const double turn = 2.0 * M_PI / 4096.0;
    const double widened = std::atan(std::tan(angle * turn) * (margin + 160.0) / 160.0) / turn;
    const long out = std::lround(widened);
    return (i32)(out < 1 ? 1 : out > 1023 ? 1023 : out);
}
