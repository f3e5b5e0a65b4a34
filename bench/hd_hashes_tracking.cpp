// Upload tracking of the Hashes.ini pack: recording one 16x8 upload into a
// pack that tracks 1,000 uploads, each new one covering an old one so the
// count stays (aim: 100 us), against a bare overlap test of the new
// rectangle with 1,000 rectangles.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_ratio.h"
#include "hd_textures/hashes/hashes_internal.h"

namespace {
constexpr int k_records = 1000;
constexpr i32 k_w = 16, k_h = 8;

// Upload slot i of a grid of 16x8 rectangles over VRAM (64 per row).
void slot_of(int i, i32* x, i32* y) {
    *x = (i % 64) * k_w;
    *y = (i / 64) * k_h;
}

void BM_RecordUploadAmong1000(benchmark::State& state) {
    HashesIniPack pack;
    std::vector<u16> texels((size_t)k_w * k_h);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = (u16)(i * 2654435761u);
    std::vector<UploadRect> rects;
    for (int i = 0; i < k_records; ++i) {
        i32 x, y;
        slot_of(i, &x, &y);
        hashes_record_upload(&pack, x, y, k_w, k_h, texels.data(), texels.size(), nullptr);
        rects.push_back({x, y, k_w, k_h});
    }
    BenchBest best;
    int next = 0;
    for (auto _ : state) {
        i32 x, y;
        slot_of(next, &x, &y);
        next = (next + 1) % k_records;
        texels[0] = (u16)next;
        const double t0 = bench_thread_seconds();
        u32 crc = 0;
        hashes_record_upload(&pack, x, y, k_w, k_h, texels.data(), texels.size(), &crc);
        benchmark::DoNotOptimize(crc);
        const double t1 = bench_thread_seconds();
        int hits = 0;
        for (const UploadRect& r : rects)
            hits += r.x < x + k_w && x < r.x + r.width && r.y < y + k_h && y < r.y + r.height;
        benchmark::DoNotOptimize(hits);
        const double t2 = bench_thread_seconds();
        best.note(t1 - t0, t2 - t1);
    }
    if (pack.records.size() != (size_t)k_records) state.SkipWithError("the tracked count drifted");
    state.counters["record_us"] = best.subject * 1e6;
    state.counters["overlap_test_us"] = best.reference * 1e6;
    state.counters["record_x"] = best.ratio();
}
BENCHMARK(BM_RecordUploadAmong1000)->Unit(benchmark::kMicrosecond);
}  // namespace
