// Present shots and the screen-colour table. A 1920x1080 shot written as a
// PNG file (through its temporary name, synced and renamed, as a screenshot
// is), against writing the same 6 MB of pixels to a file with one fwrite;
// the PNG encoding alone into an open file; and building the crt model's
// screen-colour table, against the raw table (a bit copy per entry).
// Aims: a shot under 30 ms, a table under 20 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "gpu/renderer/present_port.h"
#include "present/png_write.h"
#include "present/screen/screen_lut.h"

namespace {
constexpr u32 k_w = 1920, k_h = 1080;

std::vector<u8> picture() {
    std::vector<u8> rgb((size_t)k_w * k_h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = (u8)(i * 2654435761u >> 24);
    return rgb;
}

std::string scratch(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("corvane-bench-") + name)).string();
}

void BM_PresentShotFile1080p(benchmark::State& state) {
    const std::vector<u8> rgb = picture();
    const std::string shot = scratch("shot.png"), raw = scratch("shot.raw");
    BenchBest best;
    for (auto _ : state) {
        const double t0 = bench_wall_seconds();
        benchmark::DoNotOptimize(png_write_rgb_file(shot.c_str(), rgb.data(), k_w, k_h));
        const double t1 = bench_wall_seconds();
        FILE* f = std::fopen(raw.c_str(), "wb");
        benchmark::DoNotOptimize(std::fwrite(rgb.data(), 1, rgb.size(), f));
        std::fclose(f);
        const double t2 = bench_wall_seconds();
        best.note(t1 - t0, t2 - t1);
    }
    std::remove(shot.c_str());
    std::remove(raw.c_str());
    state.counters["shot_ms"] = best.subject * 1e3;
    state.counters["raw_write_ms"] = best.reference * 1e3;
    state.counters["shot_x"] = best.ratio();
}

void BM_PresentShotEncode1080p(benchmark::State& state) {
    const std::vector<u8> rgb = picture();
    double fastest = 1e30;
    for (auto _ : state) {
        FILE* f = std::tmpfile();
        const double t0 = bench_thread_seconds();
        benchmark::DoNotOptimize(png_write_rgb(f, rgb.data(), k_w, k_h));
        fastest = std::min(fastest, bench_thread_seconds() - t0);
        std::fclose(f);
    }
    state.counters["encode_ms"] = fastest * 1e3;
}

void BM_ScreenLutBuild(benchmark::State& state) {
    present_install_gpu_port();
    const ScreenLutParams crt = {1, -1.0, 0}, raw = {0, -1.0, 0};
    BenchBest best;
    for (auto _ : state) {
        const double t0 = bench_thread_seconds();
        ScreenColorLut* a = present_build_screen_lut(&crt);
        const double t1 = bench_thread_seconds();
        ScreenColorLut* b = present_build_screen_lut(&raw);
        const double t2 = bench_thread_seconds();
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        present_free_screen_lut(a);
        present_free_screen_lut(b);
        best.note(t1 - t0, t2 - t1);
    }
    state.counters["crt_ms"] = best.subject * 1e3;
    state.counters["raw_ms"] = best.reference * 1e3;
    state.counters["crt_x"] = best.ratio();
}
}  // namespace

BENCHMARK(BM_PresentShotFile1080p)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PresentShotEncode1080p)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ScreenLutBuild)->Unit(benchmark::kMillisecond)->Iterations(20);
