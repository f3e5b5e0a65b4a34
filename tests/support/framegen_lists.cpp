/*
 * Makes vertex data with a known answer: points drawn from a seed, a rigid motion of them, and
 * their projection to screen triangles. fg_moved keeps each point's key, so after both sets go
 * through fg_append_triangles a vertex in one list can be paired with the same vertex in the
 * other. All chance comes from FgRandom's state, so one seed gives one set of points.
 */
#include "tests/support/framegen_lists.h"

#include <cmath>

double FgRandom::uniform(double lo, double hi) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The upper 53 bits fit a double exactly, and dividing them by 2^53 gives a fraction in [0,
    // 1).
    return lo + (hi - lo) * (double)(state >> 11) * (1.0 / 9007199254740992.0);
}

double FgRandom::normal(void) {
    // u starts just above 0 because log(0) is infinite; it is drawn before v.
    const double u = uniform(1e-12, 1.0), v = uniform(0.0, 1.0);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * v);
}

std::vector<FgPoint> fg_random_points(u64 seed, u32 count, u32 first_key) {
    FgRandom rng(seed);
    std::vector<FgPoint> out;
    for (u32 i = 0; i < count; ++i) {
        const double x = rng.uniform(-200, 200), y = rng.uniform(-200, 200), z = rng.uniform(80, 120);
        out.push_back({first_key + i, x, y, z});
    }
    return out;
}

void fg_quat_axis_angle(double ax, double ay, double az, double angle, double q[4]) {
    // Dividing by the length lets the axis have any length but zero.
    const double len = std::sqrt(ax * ax + ay * ay + az * az), s = std::sin(angle / 2) / len;
    q[0] = std::cos(angle / 2), q[1] = ax * s, q[2] = ay * s, q[3] = az * s;
}

std::vector<FgPoint> fg_moved(const std::vector<FgPoint>& points, const double q[4], const double t[3]) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                         2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                         2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    std::vector<FgPoint> out;
    for (const FgPoint& p : points)
        out.push_back({p.key, m[0] * p.x + m[1] * p.y + m[2] * p.z + t[0], m[3] * p.x + m[4] * p.y + m[5] * p.z + t[1],
                       m[6] * p.x + m[7] * p.y + m[8] * p.z + t[2]});
    return out;
}

void fg_append_triangles(FramegenVertexList* list, const std::vector<FgPoint>& points, u32 view_key,
                         const float area[4]) {
    const double cx = (area[0] + area[2]) / 2, cy = (area[1] + area[3]) / 2;
    // One or two points left over make no triangle: 7 points give 2.
    for (size_t i = 0; i + 3 <= points.size(); i += 3) {
        FramegenVertexRecord r{};
        r.command = list->count;
        r.prim_hash = list->count;
        r.view_key = view_key;
        for (int k = 0; k < 4; ++k) r.area[k] = area[k];
        for (int k = 0; k < 3; ++k) {
            const FgPoint& p = points[i + k];
            r.vertex_keys[k] = p.key;
            r.view_pos[3 * k] = (float)p.x, r.view_pos[3 * k + 1] = (float)p.y, r.view_pos[3 * k + 2] = (float)p.z;
            r.proj_distance[k] = (float)FG_H;
            // With the default area a point at x = 40, z = 100 lands at 160 + 200 * 40 / 100 =
            // 240.
            r.screen_x[k] = (float)(cx + FG_H * p.x / p.z);
            r.screen_y[k] = (float)(cy + FG_H * p.y / p.z);
        }
        framegen_draw_list_append(list, &r);
    }
}

FramegenVertexRecord fg_flat_record(u32 prim_hash, u32 view_key, const float xs[3], const float ys[3]) {
    FramegenVertexRecord r{};
    r.prim_hash = prim_hash;
    r.view_key = view_key;
    r.area[2] = 320, r.area[3] = 240;
    for (int k = 0; k < 3; ++k) r.screen_x[k] = xs[k], r.screen_y[k] = ys[k];
    return r;
}
