// Reprojection's mesh on the CPU: building and warping the grid mesh of a
// 320x240 display (76,800 cells, 460,800 vertices) through its depth map
// (aim: under 4 ms). The depth map is a sloped floor in view 0 with a nearer
// box, a strip of a second view and a band of 2-D elements, so that cells
// are warped, dropped at depth edges and dropped for their kind. Reference
// in the same run: writing the same vertices unwarped (the memory floor).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "present/framegen/framegen_reproject_mesh.h"

namespace {

constexpr i32 W = 320, H = 240;

struct Scene {
    FramegenMeshUniforms u = {};
    std::vector<float> texels;
    std::vector<FramegenMeshVertex> out, unwarped;
    std::vector<u8> scratch;
    Scene() {
        u.grid[0] = W + 1, u.grid[1] = H + 1;
        u.size[0] = W, u.size[1] = H;
        u.zsize[0] = 2 * W, u.zsize[1] = 2 * H;
        u.zs = 2.0f;
        for (int v = 0; v < 2; ++v) {
            u.view[v][0] = 160, u.view[v][1] = 120, u.view[v][2] = 260, u.view[v][3] = 1;
            // A small turn about y and a step forward and sideways.
            const float c = std::cos(0.01f), s = std::sin(0.01f);
            float* r = &u.M[3 * v][0];
            r[0] = c, r[2] = s, r[3] = -3.0f;
            r[5] = 1.0f, r[7] = 1.5f;
            r[8] = -s, r[10] = c, r[11] = -6.0f;
        }
        texels.resize((size_t)4 * 2 * W * 2 * H);
        for (i32 y = 0; y < 2 * H; ++y) {
            for (i32 x = 0; x < 2 * W; ++x) {
                float* t = &texels[4 * ((size_t)y * 2 * W + x)];
                float z = 300.0f + 2.0f * (float)(2 * H - y);   // a floor sloping away
                if (x > 200 && x < 360 && y > 150 && y < 330) z = 180.0f;   // a box in front
                t[0] = 1.0f / z, t[1] = 1.0f, t[2] = x > 560 ? 1.0f : 0.0f, t[3] = 1.0f;
                if (y < 40) t[0] = 0.0f, t[1] = 0.0f, t[2] = 0.0f;   // the HUD band
            }
        }
        out.resize((size_t)W * H * 6);
        unwarped.resize(out.size());
        scratch.resize(framegen_mesh_scratch_bytes(u));
    }
    void reference() {
        FramegenMeshVertex* v = unwarped.data();
        const float cx[6] = {0, 1, 0, 1, 1, 0}, cy[6] = {0, 0, 1, 0, 1, 1};
        for (i32 by = 0; by < H; ++by)
            for (i32 bx = 0; bx < W; ++bx)
                for (int c = 0; c < 6; ++c, ++v) {
                    const float gx = (float)bx + cx[c], gy = (float)by + cy[c];
                    *v = FramegenMeshVertex{gx, gy, 1.0f, gx, gy, false};
                }
        benchmark::DoNotOptimize(unwarped.data());
    }
};

void BM_ReprojectMesh(benchmark::State& state) {
    Scene s;
    BenchBest best;
    for (auto _ : state) {
        const double t0 = bench_thread_seconds();
        framegen_mesh_build(s.u, s.texels.data(), s.out.data(), s.scratch.data());
        benchmark::DoNotOptimize(s.out.data());
        const double t1 = bench_thread_seconds();
        s.reference();
        best.note(t1 - t0, bench_thread_seconds() - t1);
    }
    u32 dropped = 0;
    for (size_t i = 0; i < s.out.size(); i += 6) dropped += s.out[i].bad ? 1 : 0;
    state.counters["mesh_ms"] = best.subject * 1e3;
    state.counters["unwarped_ms"] = best.reference * 1e3;
    state.counters["mesh_x"] = best.ratio();
    state.counters["dropped_cells"] = dropped;
}
BENCHMARK(BM_ReprojectMesh)->Unit(benchmark::kMillisecond);

}  // namespace
