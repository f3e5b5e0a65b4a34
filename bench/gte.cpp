// GTE command throughput: RTPT (three perspective transforms) and NCDT
// (three lit, depth-cued colours) per second, through gte_command as
// translated code calls it, including the charge of the command's cost.
// BM_GteRatio times each command against the same arithmetic written
// plainly (no flags, no 44-bit checks, a host division instead of the
// reciprocal table) in the same iterations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "core/abi/cpu_context.h"
#include "devices/gte.h"
#include "devices/gte_regs.h"
#include "bench/bench_ratio.h"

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

s32 lo(u32 v) { return (s16)(u16)v; }
s32 hi(u32 v) { return (s16)(u16)(v >> 16); }
s64 clampv(s64 v, s64 a, s64 b) { return std::min(std::max(v, a), b); }

// Row r of matrix `base` (five control registers) times v.
s64 row(const u32* c, u32 base, u32 r, const s64 v[3]) {
    const s32 all[9] = {lo(c[base]),     hi(c[base]),     lo(c[base + 1]), hi(c[base + 1]), lo(c[base + 2]),
                        hi(c[base + 2]), lo(c[base + 3]), hi(c[base + 3]), lo(c[base + 4])};
    return all[3 * r] * v[0] + all[3 * r + 1] * v[1] + all[3 * r + 2] * v[2];
}

// RTPT written plainly.
[[gnu::noinline]] void plain_rtpt(CpuContext* ctx) {
    u32* d = ctx->gte_data;
    const u32* c = ctx->gte_ctrl;
    for (u32 n = 0; n < 3; ++n) {
        const s64 v[3] = {lo(d[2 * n]), hi(d[2 * n]), lo(d[2 * n + 1])};
        s64 mac[3];
        for (u32 r = 0; r < 3; ++r) mac[r] = ((s64)(s32)c[GTE_TRX + r] * 4096 + row(c, GTE_RT, r, v)) >> 12;
        const s64 sz = clampv(mac[2], 0, 0xFFFF);
        const s64 h = c[GTE_H] & 0xFFFF;
        const s64 q = h >= 2 * sz ? 0x1FFFF : std::min<s64>((h * 0x10000 + sz / 2) / sz, 0x1FFFF);
        const s64 sx = clampv((clampv(mac[0], -0x8000, 0x7FFF) * q + (s32)c[GTE_OFX]) >> 16, -0x400, 0x3FF);
        const s64 sy = clampv((clampv(mac[1], -0x8000, 0x7FFF) * q + (s32)c[GTE_OFY]) >> 16, -0x400, 0x3FF);
        d[GTE_SXY0] = d[GTE_SXY1];
        d[GTE_SXY1] = d[GTE_SXY2];
        d[GTE_SXY2] = (u32)(sx & 0xFFFF) | (u32)sy << 16;
        d[GTE_SZ0] = d[GTE_SZ1];
        d[GTE_SZ1] = d[GTE_SZ2];
        d[GTE_SZ2] = d[GTE_SZ3];
        d[GTE_SZ3] = (u32)sz;
        d[GTE_MAC0] = (u32)(q * lo(c[GTE_DQA]) + (s32)c[GTE_DQB]);
    }
}

// NCDT written plainly.
[[gnu::noinline]] void plain_ncdt(CpuContext* ctx) {
    u32* d = ctx->gte_data;
    const u32* c = ctx->gte_ctrl;
    const s64 ir0 = lo(d[GTE_IR0]);
    for (u32 n = 0; n < 3; ++n) {
        const s64 v[3] = {lo(d[2 * n]), hi(d[2 * n]), lo(d[2 * n + 1])};
        s64 ir[3], lit[3], out[3];
        for (u32 r = 0; r < 3; ++r) ir[r] = clampv(row(c, GTE_LLM, r, v) >> 12, 0, 0x7FFF);
        for (u32 r = 0; r < 3; ++r) lit[r] = clampv(((s64)(s32)c[GTE_RBK + r] * 4096 + row(c, GTE_LCM, r, ir)) >> 12, 0, 0x7FFF);
        for (u32 r = 0; r < 3; ++r) {
            const s64 x = (s64)((d[GTE_RGBC] >> (8 * r)) & 0xFF) * lit[r] * 16;
            const s64 toward = clampv(((s64)(s32)c[GTE_RFC + r] * 4096 - x) >> 12, -0x8000, 0x7FFF);
            out[r] = clampv(((x + toward * ir0) >> 12) >> 4, 0, 0xFF);
        }
        d[GTE_RGB0] = d[GTE_RGB1];
        d[GTE_RGB1] = d[GTE_RGB2];
        d[GTE_RGB2] = (u32)(out[0] | out[1] << 8 | out[2] << 16) | (d[GTE_RGBC] & 0xFF000000u);
    }
}

// A thousand commands, then a thousand plain ones, in every iteration.
void gte_ratio(benchmark::State& state, u32 command, void (*plain)(CpuContext*)) {
    constexpr int N = 1000;
    CpuContext ctx, ref;
    setup(&ctx);
    setup(&ref);
    BenchBest best;
    for (auto _ : state) {
        const double t0 = bench_thread_seconds();
        for (int i = 0; i < N; ++i) {
            gte_command(&ctx, command, 0);
            benchmark::DoNotOptimize(ctx.gte_data[14]);
        }
        const double t1 = bench_thread_seconds();
        for (int i = 0; i < N; ++i) {
            plain(&ref);
            benchmark::DoNotOptimize(ref.gte_data[14]);
        }
        const double t2 = bench_thread_seconds();
        best.note((t1 - t0) / N, (t2 - t1) / N);
    }
    state.counters["M_per_s"] = 1e-6 / best.subject;
    state.counters["plain_M_per_s"] = 1e-6 / best.reference;
    state.counters["gte_x"] = best.ratio();
}

void BM_GteRatioRTPT(benchmark::State& state) { gte_ratio(state, 0x0280030 | 1u << 19, plain_rtpt); }
void BM_GteRatioNCDT(benchmark::State& state) { gte_ratio(state, 0x0F80416 | 1u << 19, plain_ncdt); }
BENCHMARK(BM_GteRatioRTPT);
BENCHMARK(BM_GteRatioNCDT);

}  // namespace
