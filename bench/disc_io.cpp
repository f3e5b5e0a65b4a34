// Throughput of the hash helpers and of sequential sector reads from a
// 700 MB raw image. The image is a sparse temporary file (one real sector
// with the sync pattern, the rest a hole) read once before measuring, so the
// numbers measure our read path from the page cache, not the disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "disc_audio/disc/cd_sector.h"
#include "disc_audio/disc/disc_image.h"
#include "platform/hash_crc32.h"
#include "platform/hash_sha256.h"

namespace {

constexpr u32 kSectors = 312000;  // 312,000 x 2352 bytes = 733,824,000 bytes (700 MiB)

std::vector<u8> sample(size_t n) {
    std::vector<u8> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = (u8)(i * 2654435761u >> 13);
    return v;
}

void BM_Crc32(benchmark::State& state) {
    auto data = sample((size_t)state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(crc32_compute(data.data(), data.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(4096)->Arg(1 << 20);

void BM_Sha256(benchmark::State& state) {
    auto data = sample((size_t)state.range(0));
    sha256_force_portable(state.range(1) != 0);
    u8 out[32];
    for (auto _ : state) {
        sha256_compute(data.data(), data.size(), out);
        benchmark::DoNotOptimize(out);
    }
    sha256_force_portable(false);
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
    state.SetLabel(state.range(1) ? "portable" : "cpu sha instructions when present");
}
BENCHMARK(BM_Sha256)->Args({1 << 20, 0})->Args({1 << 20, 1});

struct SparseImage {
    std::string path;
    SparseImage() {
        path = (std::filesystem::temp_directory_path() / ("corvane-bench-" + std::to_string(getpid()) + ".bin")).string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        u8 first[2352];
        const u8 sub[4] = {0, 0, 8, 0};
        std::vector<u8> user(2048, 0);
        cd_sector_build_mode2_form1(first, 0, sub, user.data());
        std::fwrite(first, 1, sizeof first, f);
        std::fclose(f);
        if (truncate(path.c_str(), (off_t)kSectors * 2352) != 0) {
            path.clear();
            return;
        }
        // One pass fills the page cache, so every measured pass sees the same.
        std::FILE* warm = std::fopen(path.c_str(), "rb");
        std::vector<char> chunk(1 << 20);
        while (warm && std::fread(chunk.data(), 1, chunk.size(), warm) > 0) {
        }
        if (warm) std::fclose(warm);
    }
    ~SparseImage() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

const std::string& image_path() {
    static SparseImage image;
    return image.path;
}

void BM_SequentialRawReads(benchmark::State& state) {
    DiscImage image;
    if (image_path().empty() || !disc_image_open(&image, image_path())) {
        state.SkipWithError("cannot create the temporary image");
        return;
    }
    const bool raw = state.range(0) != 0;
    std::vector<u8> buf(2352);
    for (auto _ : state) {
        for (u32 lba = 0; lba < kSectors; ++lba) {
            bool ok = raw ? disc_image_read_raw_sector(&image, lba, buf.data())
                          : disc_image_read_user_sector(&image, lba, buf.data());
            if (!ok) {
                state.SkipWithError("read failed");
                return;
            }
        }
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kSectors * (raw ? 2352 : 2048));
    state.SetLabel(raw ? "raw 2352" : "user 2048");
}
BENCHMARK(BM_SequentialRawReads)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
