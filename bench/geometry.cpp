// Geometry correction costs: the GPU's vertex lookup answered by the memory
// shadow and by the geometry table (aim: under 20 ns each; primitive set-up
// makes one per vertex), and RTPT with geometry correction off and on (on:
// precision tracking records each vertex and the table is written).
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/abi/cpu_context.h"
#include "devices/gte.h"
#include "devices/gte_enhance.h"
#include "devices/pgxp.h"
#include "devices/pgxp_geometry.h"

namespace {

constexpr u32 ADDRESS = 0x80101000;
constexpr u32 WORD = 0x0065000A;   // (10, 101)
constexpr i32 X = 0x000A4000, Y = 0x00658000;

// Geometry correction on, the word at ADDRESS tracked, the table knowing it.
void prepare(void) {
    pgxp_set_table_writes(true);
    pgxp_set_tolerance(0.5f);
    pgxp_set_geometry_correction(true);
    pgxp_record_sxy(X, Y, 300, WORD);
    pgxp_store_sxy(ADDRESS, 14);
    GteProjection p{};
    p.sx = 10, p.sy = 101, p.x = X, p.y = Y, p.sxy = WORD;
    gte_note_projection(&p);
}

void BM_VertexLookup(benchmark::State& state) {
    prepare();
    const u32 source = state.range(0) ? ADDRESS : 0xFFFFFFFFu;
    const i32 want = state.range(0) ? 2 : 1;
    i32 x, y;
    s16 z;
    u32 word = WORD;
    for (auto _ : state) {
        benchmark::DoNotOptimize(word);
        if (pgxp_get_vertex(source, word, 10, 101, &x, &y, &z) != want) state.SkipWithError("lookup missed");
        benchmark::DoNotOptimize(x);
    }
    state.SetLabel(state.range(0) ? "memory shadow hit" : "geometry table hit");
    pgxp_set_geometry_correction(false);
}
BENCHMARK(BM_VertexLookup)->Arg(1)->Arg(0);

// A model 1000 units in front of the camera, 320x240, H 300.
void setup(CpuContext* ctx) {
    std::memset(ctx, 0, sizeof *ctx);
    const u32 ctrl[][2] = {{0, 0x0DDB}, {1, 0x0800}, {2, 0x1000}, {3, 0xF800}, {4, 0x0DDB}, {7, 1000},
                           {24, 160u << 16}, {25, 120u << 16}, {26, 300}, {27, 0xFF9C}, {28, 0x01400000}};
    for (const auto& c : ctrl) gte_write_control_register(ctx, c[0], c[1]);
    const u32 data[][2] = {{0, 0xFFCE0064}, {1, 200}, {2, 0x0028FF9C}, {3, 0xFF6A}, {4, 0x00640014}, {5, 50}};
    for (const auto& d : data) gte_write_data_register(ctx, d[0], d[1]);
}

void BM_RtptGeometryCorrection(benchmark::State& state) {
    static CpuContext ctx;
    setup(&ctx);
    pgxp_set_table_writes(true);
    pgxp_set_geometry_correction(state.range(0) != 0);
    for (auto _ : state) {
        gte_command(&ctx, 0x0280030);
        benchmark::DoNotOptimize(ctx.gte_data[14]);
    }
    state.SetItemsProcessed(state.iterations() * 3);
    state.SetLabel(state.range(0) ? "geometry correction on" : "off");
    pgxp_set_geometry_correction(false);
}
BENCHMARK(BM_RtptGeometryCorrection)->Arg(0)->Arg(1);

}  // namespace
