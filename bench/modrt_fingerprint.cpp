// Disc fingerprints of the mod launch: a 64 MiB raw image (Mode 2 Form 1
// sectors of game-like data) and the same image as a CHD made once with
// chdman, kept in the temporary folder. Each iteration times the
// fingerprint and, right after it, a reference on the same bytes: for the
// raw image a plain read of the file in 1 MiB blocks (what the disk and page
// cache give), for the CHD the disc reader alone reading every raw sector
// in order (the CHD reader's own speed). Counters: MB/s of the fingerprint
// and the ratio fingerprint / reference of the fastest times. The sectors
// hold the same game-like data as the CHD reader benchmark.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_disc_data.h"
#include "bench/bench_ratio.h"
#include "disc_audio/disc/cd_sector.h"
#include "disc_audio/disc/disc_image.h"
#include "mod_runtime/launch/modrt_fingerprint.h"

namespace fs = std::filesystem;

namespace {
constexpr u32 SECTORS = 28533;   // 64 MiB of raw sectors
constexpr u32 RAW = 2352;

// The folder with image.bin, image.cue and image.chd; empty on failure.
fs::path bench_images() {
    const fs::path dir = fs::temp_directory_path() / "corvane-bench-modrt-v2";
    if (fs::exists(dir / "image.chd")) return dir;
    fs::create_directories(dir);
    std::vector<u8> bin(size_t(SECTORS) * RAW);
    u8 user[2048];
    const u8 sub[4] = {0, 0, 0x08, 0};
    for (u32 lba = 0; lba < SECTORS; ++lba) {
        bench_disc::fill_user(lba, user);
        cd_sector_build_mode2_form1(bin.data() + size_t(lba) * RAW, lba, sub, user);
    }
    std::ofstream(dir / "image.bin", std::ios::binary).write((const char*)bin.data(), std::streamsize(bin.size()));
    std::ofstream(dir / "image.cue") << "FILE \"image.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    const std::string tmp = (dir / "image.tmp.chd").string();
    const std::string cmd = "chdman createcd -f -i '" + (dir / "image.cue").string() + "' -o '" + tmp + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return fs::path();
    fs::rename(tmp, dir / "image.chd");
    return dir;
}

bool read_whole_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    static std::vector<char> buf(1 << 20);
    ssize_t n;
    while ((n = read(fd, buf.data(), buf.size())) > 0) benchmark::DoNotOptimize(buf[0]);
    close(fd);
    return n == 0;
}

bool read_every_sector(const std::string& path) {
    DiscImage img;
    disc_image_init(&img);
    if (!disc_image_open(&img, path)) return false;
    u8 sector[RAW];
    bool ok = true;
    for (u32 lba = 0, end = disc_image_leadout_lba(&img); ok && lba < end; ++lba) {
        ok = disc_image_read_raw_sector(&img, lba, sector);
        benchmark::DoNotOptimize(sector[100]);
    }
    disc_image_destroy(&img);
    return ok;
}

void fingerprint(benchmark::State& state, const char* name, bool (*reference)(const std::string&)) {
    const fs::path dir = bench_images();
    if (dir.empty()) {
        state.SkipWithError("cannot make the images (chdman missing?)");
        return;
    }
    const std::string path = (dir / name).string();
    BenchBest best;
    for (auto _ : state) {
        std::string hex, error;
        const double t0 = bench_wall_seconds();
        if (!modrt_fingerprint_disc(path, &hex, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const double t1 = bench_wall_seconds();
        if (!reference(path)) {
            state.SkipWithError("the reference read failed");
            return;
        }
        best.note(t1 - t0, bench_wall_seconds() - t1);
    }
    state.counters["MB/s"] = double(SECTORS) * RAW / best.subject / 1e6;
    state.counters["ratio"] = best.ratio();
}
}  // namespace

// Wall-clock time: the CHD reader decodes ahead on a thread of its own.
static void BM_FingerprintRaw(benchmark::State& state) { fingerprint(state, "image.bin", read_whole_file); }
static void BM_FingerprintChd(benchmark::State& state) { fingerprint(state, "image.chd", read_every_sector); }
BENCHMARK(BM_FingerprintRaw)->UseRealTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FingerprintChd)->UseRealTime()->Iterations(8)->Unit(benchmark::kMillisecond);
