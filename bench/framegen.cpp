// Frame generation's per-present numerics on a frame of 3,000 triangles: the
// camera estimate between two such frames (aim: under 2 ms) and the vertex
// warp of one (aim: under 0.5 ms). The frame is a mesh whose triangles share
// their corners, with one in ten triangles missing view-space data on one
// corner, so the warp's neighbour passes have work. Reference in the same
// run: collecting and sorting one frame's view points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "present/framegen/framegen_camera.h"
#include "present/framegen/framegen_warp.h"

namespace {

constexpr u32 RECORDS = 3000;
constexpr u32 GRID = 40;   // 40 x 40 mesh points: 3,042 triangles, the first 3,000 used
constexpr float H = 260.0f;

struct Point {
    double x, y, z;
};

// The mesh as seen by a camera that turned by `angle` about y and moved by t.
void build(FramegenVertexList* list, double angle, const double t[3]) {
    const double c = std::cos(angle), s = std::sin(angle);
    auto at = [&](u32 i, u32 j) {
        const double x = -300.0 + 600.0 * i / (GRID - 1), y = -220.0 + 440.0 * j / (GRID - 1);
        const double z = 400.0 + 60.0 * std::sin(i * 0.3) * std::cos(j * 0.2);
        return Point{c * x + s * z + t[0], y + t[1], -s * x + c * z + t[2]};
    };
    for (u32 j = 0; j + 1 < GRID && list->count < RECORDS; ++j) {
        for (u32 i = 0; i + 1 < GRID && list->count < RECORDS; ++i) {
            const u32 corners[2][3][2] = {{{i, j}, {i + 1, j}, {i, j + 1}}, {{i + 1, j}, {i + 1, j + 1}, {i, j + 1}}};
            for (const auto& tri : corners) {
                if (list->count == RECORDS) break;
                FramegenVertexRecord r{};
                r.command = r.prim_hash = list->count;
                r.view_key = 0x5EED;
                r.area[2] = 320, r.area[3] = 240;
                for (u32 k = 0; k < 3; ++k) {
                    const Point p = at(tri[k][0], tri[k][1]);
                    r.vertex_keys[k] = 1 + tri[k][1] * GRID + tri[k][0];
                    r.view_pos[3 * k] = (float)p.x, r.view_pos[3 * k + 1] = (float)p.y, r.view_pos[3 * k + 2] = (float)p.z;
                    r.proj_distance[k] = H;
                    r.screen_x[k] = (float)(160.0 + H * p.x / p.z);
                    r.screen_y[k] = (float)(120.0 + H * p.y / p.z);
                }
                if (list->count % 10 == 3) r.vertex_keys[2] = 0;   // no view-space data
                framegen_draw_list_append(list, &r);
            }
        }
    }
}

struct Scene {
    FramegenVertexList a{}, b{};
    FramegenCameraParams params{};
    FramegenCameraResult result{};
    std::vector<FramegenPlacement> placements;
    std::vector<FramegenViewPoint> points;
    Scene() {
        const double ta[3] = {0, 0, 0}, tb[3] = {4, -1, 6};
        build(&a, 0.0, ta);
        build(&b, 0.03, tb);
        framegen_camera_params_default(&params);
        placements.resize(3 * RECORDS);
        points.resize(3 * RECORDS + 1);
        if (!framegen_estimate_camera(&a, &b, &params, &result, placements.data()))
            std::fprintf(stderr, "the estimate failed: %s\n", result.reason ? result.reason : "?");
    }
    ~Scene() {
        framegen_draw_list_release(&a);
        framegen_draw_list_release(&b);
    }
    void reference() { benchmark::DoNotOptimize(framegen_collect_view_points(&b, 0x5EED, points.data())); }
};

// Times `subject` against the reference in every iteration; the fastest of
// each go to the counters `<name>_ms`, "collect_ms" and `<name>_x`.
template <typename F>
void time_against_reference(benchmark::State& state, Scene& s, const char* name, F subject) {
    BenchBest best;
    for (auto _ : state) {
        const double t0 = bench_thread_seconds();
        subject();
        const double t1 = bench_thread_seconds();
        s.reference();
        best.note(t1 - t0, bench_thread_seconds() - t1);
    }
    state.counters[std::string(name) + "_ms"] = best.subject * 1e3;
    state.counters["collect_ms"] = best.reference * 1e3;
    state.counters[std::string(name) + "_x"] = best.ratio();
}

void BM_CameraEstimate(benchmark::State& state) {
    Scene s;
    time_against_reference(state, s, "estimate", [&] {
        benchmark::DoNotOptimize(framegen_estimate_camera(&s.a, &s.b, &s.params, &s.result, s.placements.data()));
    });
    state.counters["inliers"] = s.result.view[0].inliers;
}
BENCHMARK(BM_CameraEstimate)->Unit(benchmark::kMillisecond);

void BM_Warp(benchmark::State& state) {
    Scene s;
    std::vector<float> x(3 * RECORDS), y(3 * RECORDS), margins(4 * FRAMEGEN_MAX_VIEWS);
    time_against_reference(state, s, "warp", [&] {
        framegen_warp_vertices(&s.b, &s.result, s.placements.data(), 0.5, x.data(), y.data(), margins.data());
        benchmark::DoNotOptimize(x.data());
    });
    state.counters["neighbours"] = s.result.place_neighbour;
}
BENCHMARK(BM_Warp)->Unit(benchmark::kMillisecond);

}  // namespace
