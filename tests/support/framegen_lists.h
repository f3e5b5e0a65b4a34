// Vertex lists for the frame-generation tests: seeded view-space points in
// front of a camera, moved by a known rigid motion and projected to screen
// as one triangle per three points.
#pragma once
#include <vector>

#include "present/framegen/framegen_vertex_list.h"

struct FgPoint {
    u32 key;
    double x, y, z;
};

// Two lists that free themselves.
struct FgLists {
    FramegenVertexList a{}, b{};
    FgLists() = default;
    FgLists(const FgLists&) = delete;
    FgLists& operator=(const FgLists&) = delete;
    ~FgLists() {
        framegen_draw_list_release(&a);
        framegen_draw_list_release(&b);
    }
};

// A small seeded generator (deterministic on every platform).
struct FgRandom {
    u64 state;
    explicit FgRandom(u64 seed) : state(seed * 6364136223846793005ull + 1442695040888963407ull) {}
    double uniform(double lo, double hi);   // [lo, hi)
    double normal(void);                    // mean 0, deviation 1
};

constexpr double FG_H = 200.0;                 // projection distance of the fixtures
constexpr float FG_AREA[4] = {0, 0, 320, 240};

// `count` points with keys first_key.., x and y in [-200, 200), z in [80, 120).
std::vector<FgPoint> fg_random_points(u64 seed, u32 count, u32 first_key);
// Unit quaternion (w >= 0) turning by `angle` radians about the axis.
void fg_quat_axis_angle(double ax, double ay, double az, double angle, double q[4]);
// Moves every point by p' = R(q) p + t.
std::vector<FgPoint> fg_moved(const std::vector<FgPoint>& points, const double q[4], const double t[3]);
// One record per three points (in order), projected with FG_H around the
// screen centre of the area; the prim hash is the record's index.
void fg_append_triangles(FramegenVertexList* list, const std::vector<FgPoint>& points, u32 view_key,
                         const float area[4] = FG_AREA);
// A record with the given screen corners and no view-space data.
FramegenVertexRecord fg_flat_record(u32 prim_hash, u32 view_key, const float xs[3], const float ys[3]);
