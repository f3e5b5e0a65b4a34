// Texture-pack work on the draw and dump paths. XXH3-64 over VRAM as the
// names and lookups take it, staged through the stack buffer (aim: 5 GB/s),
// against one XXH3-64 call over the same bytes; and one 256x256 PNG dump
// written by the dump writer (exclusive temporary file, PNG, publish; aim:
// 1 ms), against writing the same raw bytes to a new file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

#include "bench/bench_ratio.h"
#include "hd_textures/names/vram_hash.h"
#include "hd_textures/workers/dump_writer.h"

namespace {
namespace fs = std::filesystem;

std::vector<u16> make_vram() {
    std::vector<u16> vram(VRAM_HALFWORDS);
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = (u16)(i * 40503u + (i >> 9));
    return vram;
}

void BM_HashVramWords(benchmark::State& state) {
    const std::vector<u16> vram = make_vram();
    BenchBest best;
    for (auto _ : state) {
        const double t0 = bench_thread_seconds();
        benchmark::DoNotOptimize(hash_vram_words(vram.data(), vram.size()));
        const double t1 = bench_thread_seconds();
        benchmark::DoNotOptimize(XXH3_64bits(vram.data(), vram.size() * 2));
        const double t2 = bench_thread_seconds();
        best.note(t1 - t0, t2 - t1);
    }
    state.counters["staged_GB_per_s"] = (double)(vram.size() * 2) / best.subject * 1e-9;
    state.counters["one_call_GB_per_s"] = (double)(vram.size() * 2) / best.reference * 1e-9;
    state.counters["staged_x"] = best.ratio();
}
BENCHMARK(BM_HashVramWords)->Unit(benchmark::kMicrosecond);

// A texture page's rectangle (64 halfwords by 256 rows): row pieces.
void BM_HashVramRect(benchmark::State& state) {
    const std::vector<u16> vram = make_vram();
    std::vector<u16> rows(64 * 256);
    for (u32 y = 0; y < 256; ++y)
        for (u32 x = 0; x < 64; ++x) rows[y * 64 + x] = vram[(y + 100) * 1024 + 512 + x];
    BenchBest best;
    for (auto _ : state) {
        const double t0 = bench_thread_seconds();
        benchmark::DoNotOptimize(hash_vram_rect(vram.data(), vram.size(), 512, 100, 64, 256));
        const double t1 = bench_thread_seconds();
        benchmark::DoNotOptimize(XXH3_64bits(rows.data(), rows.size() * 2));
        const double t2 = bench_thread_seconds();
        best.note(t1 - t0, t2 - t1);
    }
    state.counters["rect_GB_per_s"] = (double)(rows.size() * 2) / best.subject * 1e-9;
    state.counters["rect_x"] = best.ratio();
}
BENCHMARK(BM_HashVramRect)->Unit(benchmark::kMicrosecond);

void BM_Dump256(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("corvane-bench-dump-" + std::to_string(getpid()));
    fs::create_directories(dir);
    auto image = std::make_shared<Image>();
    image->width = image->height = 256;
    image->rgba.resize(256 * 256 * 4);
    for (size_t i = 0; i < image->rgba.size(); ++i) image->rgba[i] = (u8)(i * 7 + i / 1021);
    BenchBest best;
    u64 n = 0;
    for (auto _ : state) {
        const fs::path png = dir / ("dump-" + std::to_string(n) + ".png");
        const fs::path raw = dir / ("raw-" + std::to_string(n++) + ".bin");
        std::string error;
        const double t0 = bench_wall_seconds();
        if (!write_texture_dump(DumpJob{png, image}, &error)) state.SkipWithError(error.c_str());
        const double t1 = bench_wall_seconds();
        std::FILE* f = std::fopen(raw.c_str(), "wb");
        std::fwrite(image->rgba.data(), 1, image->rgba.size(), f);
        std::fclose(f);
        const double t2 = bench_wall_seconds();
        best.note(t1 - t0, t2 - t1);
        std::error_code ec;
        fs::remove(png, ec);
        fs::remove(raw, ec);
    }
    state.counters["dump_ms"] = best.subject * 1e3;
    state.counters["raw_write_ms"] = best.reference * 1e3;
    state.counters["dump_x"] = best.ratio();
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_Dump256)->Unit(benchmark::kMillisecond);

}  // namespace
