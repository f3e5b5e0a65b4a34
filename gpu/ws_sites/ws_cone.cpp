// The view-cone test of the aspect-cone sites: whether a point in view
// space lies inside the game's view cone, its horizontal extent widened by
// the margin as the picture is.
#include <cmath>

#include "gpu/setup/setup.h"

i32 ws_cone_visible(const i32 point[3], const i32 direction[3], i32 cosine, i32 margin) {
    if (cosine <= 0 || cosine >= 1024 || margin < 0) return 0;
    const double p0 = point[0], p1 = point[1], p2 = point[2];
    const double d0 = direction[0], d1 = direction[1], d2 = direction[2];
    const double r = std::hypot(d0, d1);   // horizontal length of the direction
    if (r < 1.0) return 0;
    const double forward = (p0 * d0 + p1 * d1 + p2 * d2) / 4096.0;
    if (forward <= 0.0) return 0;
    const double k = cosine / 1024.0;
    const double radius = forward * std::sqrt((1.0 - k * k) / (k * k));
    const double vertical = std::fabs((d2 * d1 * p1 + d0 * d2 * p0 - r * r * p2) / (4096.0 * r));
    if (vertical > radius) return 0;
    const double horizontal = std::fabs(p0 * d1 - p1 * d0) / r;
    return horizontal <= (margin + 160.0) / 160.0 * radius ? 1 : 0;
}
