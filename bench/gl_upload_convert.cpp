// Converting a whole 1024x512 CPU upload of console pixels into the RGBA8
// staging buffer, as the OpenGL renderer does before each texture upload.
// The reference copies the 2 MiB of staging once (memcpy). Aim: under 1 ms.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "render_gl/vram/gl_vram_convert.h"

namespace {
void BM_GlUploadConvert(benchmark::State& state) {
    std::vector<u16> vram(1024 * 512);
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = (u16)(i * 2654435761u >> 13);
    std::vector<u8> staging(1024 * 512 * 4), copy(staging.size());
    BenchBest best;
    for (auto _ : state) {
        double t0 = bench_thread_seconds();
        gl_vram_to_rgba(vram.data(), 0, 0, 1024, 512, staging.data());
        benchmark::DoNotOptimize(staging.data());
        const double subject = bench_thread_seconds() - t0;
        t0 = bench_thread_seconds();
        std::memcpy(copy.data(), staging.data(), staging.size());
        benchmark::DoNotOptimize(copy.data());
        best.note(subject, bench_thread_seconds() - t0);
    }
    state.counters["convert_ms"] = best.subject * 1e3;
    state.counters["memcpy_2mib_ms"] = best.reference * 1e3;
    state.counters["ratio"] = best.ratio();
}
}  // namespace

BENCHMARK(BM_GlUploadConvert)->Unit(benchmark::kMicrosecond);
