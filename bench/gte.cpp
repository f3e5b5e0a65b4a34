// GTE command throughput: RTPT (three perspective transforms) and NCDT
// (three lit, depth-cued colours) per second, through gte_command as
// translated code calls it, including the charge of the command's cost.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/abi/cpu_context.h"
#include "devices/gte.h"

namespace {

// A plausible scene: a rotated model 1000 units in front of the camera, a
// 320x240 screen, one white light, depth cueing toward grey.
void setup(CpuContext* ctx) {
    std::memset(ctx, 0, sizeof *ctx);
    auto data = [&](u32 r, u32 v) { gte_write_data_register(ctx, r, v); };
    auto ctrl = [&](u32 r, u32 v) { gte_write_control_register(ctx, r, v); };
    // Rotation of about 30 degrees around Y (cos 0xDDB, sin 0x800).
    ctrl(0, 0x0000'0DDB);          // RT11 RT12
    ctrl(1, 0x0000'0800);          // RT13 RT21
    ctrl(2, 0x0000'1000);          // RT22 RT23
    ctrl(3, 0x0000'F800);          // RT31 RT32
    ctrl(4, 0x0DDB);               // RT33
    ctrl(5, 0);
    ctrl(6, 0);
    ctrl(7, 1000);                 // TRZ
    ctrl(8, 0x0000'0800);          // light direction
    ctrl(9, 0x0000'F800);
    ctrl(10, 0x0000'0000);
    ctrl(11, 0x0000'0000);
    ctrl(12, 0);
    ctrl(13, 0x200);               // ambient
    ctrl(14, 0x200);
    ctrl(15, 0x200);
    ctrl(16, 0x0000'1000);         // light colour: white
    ctrl(17, 0x1000'0000);
    ctrl(18, 0x0000'0000);
    ctrl(19, 0x0000'0000);
    ctrl(20, 0x1000);
    ctrl(21, 0x800);               // far colour
    ctrl(22, 0x800);
    ctrl(23, 0x800);
    ctrl(24, 160 << 16);           // OFX
    ctrl(25, 120 << 16);           // OFY
    ctrl(26, 300);                 // H
    ctrl(27, 0xFF9C);              // DQA
    ctrl(28, 0x0140'0000);         // DQB
    ctrl(29, 0x155);
    ctrl(30, 0x100);
    data(0, 0xFFCE'0064);          // V0 (100, -50, 200)
    data(1, 200);
    data(2, 0x0028'FF9C);          // V1 (-100, 40, -150)
    data(3, 0xFF6A);
    data(4, 0x0064'0014);          // V2 (20, 100, 50)
    data(5, 50);
    data(6, 0x3080'9070);          // RGBC
    data(8, 0x800);                // IR0
}

void BM_RTPT(benchmark::State& state) {
    CpuContext ctx;
    setup(&ctx);
    for (auto _ : state) {
        gte_command(&ctx, 0x0280030 | 1u << 19, 0);
        benchmark::DoNotOptimize(ctx.gte_data[14]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RTPT);

void BM_NCDT(benchmark::State& state) {
    CpuContext ctx;
    setup(&ctx);
    for (auto _ : state) {
        gte_command(&ctx, 0x0F80416 | 1u << 19, 0);
        benchmark::DoNotOptimize(ctx.gte_data[22]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NCDT);

}  // namespace
