// Sector reads from CHD images through the disc image: a Mode 2 Form 1
// data track compressed with cdlz (sync and parity rebuilt per sector) and
// an audio track compressed with cdfl, read in order and at random LBAs.
// The images (about 23 MiB of sectors each) are made once with chdman and
// kept in the temporary folder. BM_ChdRatio reads the whole data image in
// order, then the same sectors from the uncompressed image as plain file
// reads, in every iteration. BM_ChdDecodeCdlz decodes every hunk of the
// data image on one thread, with no read-ahead: the speed of one decoder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disc_audio/disc/cd_sector.h"
#include "disc_audio/chd/chd_reader.h"
#include "disc_audio/disc/disc_image.h"
#include "bench/bench_disc_data.h"
#include "bench/bench_ratio.h"

namespace fs = std::filesystem;

namespace {
constexpr u32 SECTORS = 10000;
constexpr u32 RAW = 2352;

using bench_disc::fill_user;
using bench_disc::g_seed;
using bench_disc::next_rand;

void write_bin(const fs::path& path, bool audio) {
    std::vector<u8> bin(size_t(SECTORS) * RAW);
    u8 user[2048];
    const u8 sub[4] = {0, 0, 0x08, 0};
    for (u32 lba = 0; lba < SECTORS; ++lba) {
        u8* s = bin.data() + size_t(lba) * RAW;
        if (!audio) {
            fill_user(lba, user);
            cd_sector_build_mode2_form1(s, lba, sub, user);
            continue;
        }
        for (u32 i = 0; i < 588; ++i) {
            double t = double(lba * 588 + i) / 44100.0;
            s16 l = s16(8000 * std::sin(6.2831853 * 440 * t) + 3000 * std::sin(6.2831853 * 97 * t) + int(next_rand() % 200) - 100);
            s16 r = s16(6000 * std::sin(6.2831853 * 660 * t) + int(next_rand() % 200) - 100);
            s[4 * i] = u8(l), s[4 * i + 1] = u8(u16(l) >> 8), s[4 * i + 2] = u8(r), s[4 * i + 3] = u8(u16(r) >> 8);
        }
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bin.data()), std::streamsize(bin.size()));
}

// Path of the CHD, made on first use.
std::string bench_chd(bool audio) {
    fs::path dir = fs::temp_directory_path() / "corvane-bench-chd-v2";
    fs::create_directories(dir);
    std::string name = audio ? "audio" : "data";
    fs::path chd = dir / (name + ".chd");
    if (fs::exists(chd)) return chd.string();
    write_bin(dir / (name + ".bin"), audio);
    std::ofstream(dir / (name + ".cue")) << "FILE \"" << name << ".bin\" BINARY\n  TRACK 01 "
                                         << (audio ? "AUDIO" : "MODE2/2352") << "\n    INDEX 01 00:00:00\n";
    std::string tmp = (dir / (name + ".tmp.chd")).string();
    std::string cmd = "chdman createcd -f -i '" + (dir / (name + ".cue")).string() + "' -o '" + tmp + "' -c " +
                      (audio ? "cdfl" : "cdlz") + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return "";
    fs::rename(tmp, chd);
    return chd.string();
}

void read_sectors(benchmark::State& state, bool audio, bool random) {
    std::string path = bench_chd(audio);
    DiscImage img;
    disc_image_init(&img);
    if (path.empty() || !disc_image_open(&img, path)) {
        state.SkipWithError("cannot make or open the CHD image (chdman missing?)");
        return;
    }
    u8 sector[RAW];
    u32 lba = 0;
    u64 bytes = 0;
    g_seed = 7;
    for (auto _ : state) {
        u32 at = random ? next_rand() % SECTORS : lba;
        if (!disc_image_read_raw_sector(&img, at, sector)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(sector[100]);
        lba = lba + 1 == SECTORS ? 0 : lba + 1;
        bytes += RAW;
    }
    state.SetBytesProcessed(int64_t(bytes));
    disc_image_destroy(&img);
}
}  // namespace

static void BM_ChdSequentialCdlz(benchmark::State& state) { read_sectors(state, false, false); }
static void BM_ChdRandomCdlz(benchmark::State& state) { read_sectors(state, false, true); }
static void BM_ChdSequentialCdfl(benchmark::State& state) { read_sectors(state, true, false); }
static void BM_ChdRandomCdfl(benchmark::State& state) { read_sectors(state, true, true); }
// Wall-clock time: the image's read-ahead decodes on a thread of its own,
// whose work the reading thread's CPU time would leave out.
BENCHMARK(BM_ChdSequentialCdlz)->UseRealTime();
BENCHMARK(BM_ChdRandomCdlz)->UseRealTime();
BENCHMARK(BM_ChdSequentialCdfl)->UseRealTime();
BENCHMARK(BM_ChdRandomCdfl)->UseRealTime();

// Wall-clock time on both sides (the CHD side decodes on a second thread).
static void BM_ChdRatio(benchmark::State& state) {
    const std::string path = bench_chd(false);
    DiscImage img;
    disc_image_init(&img);
    if (path.empty() || !disc_image_open(&img, path)) {
        state.SkipWithError("cannot make or open the CHD image (chdman missing?)");
        return;
    }
    const std::string bin = (fs::path(path).parent_path() / "data.bin").string();
    const int fd = open(bin.c_str(), O_RDONLY);
    if (fd < 0) {
        state.SkipWithError("the uncompressed image is missing");
        disc_image_destroy(&img);
        return;
    }
    u8 sector[RAW];
    BenchBest best;
    for (auto _ : state) {
        const double t0 = bench_wall_seconds();
        for (u32 lba = 0; lba < SECTORS; ++lba) {
            if (!disc_image_read_raw_sector(&img, lba, sector)) {
                state.SkipWithError("read failed");
                break;
            }
            benchmark::DoNotOptimize(sector[100]);
        }
        const double t1 = bench_wall_seconds();
        for (u32 lba = 0; lba < SECTORS; ++lba) {
            if (pread(fd, sector, RAW, off_t(lba) * RAW) != RAW) {
                state.SkipWithError("plain read failed");
                break;
            }
            benchmark::DoNotOptimize(sector[100]);
        }
        const double t2 = bench_wall_seconds();
        best.note(t1 - t0, t2 - t1);
    }
    const double bytes = double(SECTORS) * RAW;
    state.counters["chd_MB_per_s"] = bytes / best.subject / 1e6;
    state.counters["file_MB_per_s"] = bytes / best.reference / 1e6;
    state.counters["chd_x"] = best.ratio();
    close(fd);
    disc_image_destroy(&img);
}
BENCHMARK(BM_ChdRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

static void BM_ChdDecodeCdlz(benchmark::State& state) {
    const std::string path = bench_chd(false);
    ChdFile* chd = nullptr;
    if (path.empty() || chd_open(path.c_str(), &chd) != CHD_OK) {
        state.SkipWithError("cannot make or open the CHD image (chdman missing?)");
        return;
    }
    const ChdHeader* h = chd_get_header(chd);
    std::vector<u8> hunk(h->hunk_bytes);
    u32 n = 0;
    u64 bytes = 0;
    for (auto _ : state) {
        if (chd_read_hunk(chd, n, hunk.data()) != CHD_OK) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(hunk[100]);
        n = n + 1 == h->hunk_count ? 0 : n + 1;
        bytes += h->hunk_bytes / 2448 * RAW;
    }
    state.SetBytesProcessed(int64_t(bytes));
    chd_close(chd);
}
BENCHMARK(BM_ChdDecodeCdlz);
