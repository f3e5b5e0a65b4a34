// Brute-force coverage reference for the rasteriser tests: which pixels a
// primitive covers, decided point by point in exact integer arithmetic.
//
// A pixel (x, y) is covered by a triangle when its sample point (x, y) lies
// in the triangle's rows [top, bottom) and, on its row, between the exact
// left and right boundary with the left included and the right excluded.
#pragma once
#include <algorithm>
#include <cstdint>

namespace raster_ref {

// x where the horizontal line at row y crosses edge a-b, as num/den (den > 0).
struct Cross {
    int64_t num, den;
};

// x >= c
inline bool at_or_right_of(int64_t x, Cross c) { return x * c.den >= c.num; }
// x < c
inline bool left_of(int64_t x, Cross c) { return x * c.den < c.num; }
inline bool less(Cross a, Cross b) { return a.num * b.den < b.num * a.den; }

inline bool triangle_covers(const int* xs, const int* ys, int x, int y) {
    const int top = std::min({ys[0], ys[1], ys[2]}), bottom = std::max({ys[0], ys[1], ys[2]});
    if (y < top || y >= bottom) return false;
    bool any = false;
    Cross lo{0, 1}, hi{0, 1};
    for (int e = 0; e < 3; ++e) {
        const int ax = xs[e], ay = ys[e], bx = xs[(e + 1) % 3], by = ys[(e + 1) % 3];
        if (ay == by || y < std::min(ay, by) || y > std::max(ay, by)) continue;
        Cross c{(int64_t)ax * (by - ay) + (int64_t)(y - ay) * (bx - ax), by - ay};
        if (c.den < 0) c.num = -c.num, c.den = -c.den;
        if (!any || less(c, lo)) lo = c;
        if (!any || less(hi, c)) hi = c;
        any = true;
    }
    return any && at_or_right_of(x, lo) && left_of(x, hi);
}

// Strictly inside the convex polygon (no point of its boundary).
inline bool strictly_inside(const int* xs, const int* ys, int n, int x, int y) {
    int sign = 0;
    for (int e = 0; e < n; ++e) {
        const int64_t ax = xs[e], ay = ys[e], bx = xs[(e + 1) % n], by = ys[(e + 1) % n];
        const int64_t cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
        if (cross == 0) return false;
        const int s = cross > 0 ? 1 : -1;
        if (sign == 0) sign = s;
        else if (s != sign) return false;
    }
    return true;
}

}  // namespace raster_ref
