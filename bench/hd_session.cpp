// The texture-pack session's draw-time lookup, answered from the renderer's
// cache of uploaded replacement textures for a single candidate (aim: median
// under 1 us), against one probe of a plain hash map. The pack is a folder
// holding one replacement of a tracked upload; the renderer's cache is a
// stand-in that holds every key.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "bench/bench_ratio.h"
#include "gpu/renderer/hd_port.h"
#include "hd_textures/hd_lookup.h"
#include "hd_textures/hd_session.h"
#include "hd_textures/names/vram_hash.h"
#include "hd_textures/session/hd_renderer_services.h"

namespace {
namespace fs = std::filesystem;

void no_mode(int) {}
void no_clear() {}
void no_sync(const char*) {}
int cached(u64, u64, i32* w, i32* h) {
    *w = 64;
    *h = 64;
    return 1;
}

void BM_LookupFromRendererCache(benchmark::State& state) {
    const HdRendererServices renderer = {no_mode, no_clear, no_sync, cached};
    hd_set_renderer_services(&renderer);
    std::vector<u16> vram(1024 * 512);
    std::vector<u16> texels(64 * 64);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = (u16)(i * 2654435761u >> 7);
    for (u32 y = 0; y < 64; ++y) std::copy(&texels[y * 64], &texels[y * 64] + 64, &vram[y * 1024 + 640]);
    const fs::path root = fs::temp_directory_path() / ("corvane-bench-session-" + std::to_string(getpid()));
    fs::create_directories(root / "replacements");
    char name[96];
    std::snprintf(name, sizeof name, "texupload-C16-%016" PRIX64 "-64x64-0-0-64x64.png",
                  hash_vram_words(texels.data(), texels.size()));
    std::ofstream(root / "replacements" / name) << "never decoded: the renderer holds it";
    hd_install_tracker_port();
    hd_renderer_reset(vram.data());
    char error[256] = "";
    if (!open_texture_pack_session(root.c_str(), 1, 0, error, sizeof error)) return state.SkipWithError(error);
    hd_note_vram_upload(640, 0, 64, 64, texels.data());

    const UvBox box{16, 16, 31, 31};
    HdReplacement r{};
    if (hd_lookup_replacement(10 | 2 << 7, 0, 0, &box, 0, 0, &r) != 1) return state.SkipWithError("no answer");
    hd_release_replacement(&r);
    std::unordered_map<u64, u64> plain;
    for (u64 i = 0; i < 256; ++i) plain[i * 0x9E3779B97F4A7C15ull] = i;
    constexpr int k_batch = 1000;
    BenchBest best;
    std::vector<double> batches;
    for (auto _ : state) {
        const double t0 = bench_thread_seconds();
        for (int i = 0; i < k_batch; ++i) {
            benchmark::DoNotOptimize(hd_lookup_replacement(10 | 2 << 7, 0, 0, &box, 0, 0, &r));
            hd_release_replacement(&r);
        }
        const double t1 = bench_thread_seconds();
        for (int i = 0; i < k_batch; ++i) benchmark::DoNotOptimize(plain.find((u64)(i & 255) * 0x9E3779B97F4A7C15ull));
        const double t2 = bench_thread_seconds();
        best.note((t1 - t0) / k_batch, (t2 - t1) / k_batch);
        batches.push_back((t1 - t0) / k_batch);
    }
    std::sort(batches.begin(), batches.end());
    state.counters["median_us"] = batches[batches.size() / 2] * 1e6;
    state.counters["lookup_us"] = best.subject * 1e6;
    state.counters["map_probe_us"] = best.reference * 1e6;
    state.counters["lookup_x"] = best.ratio();
    hd_close_session();
    hd_install_port(nullptr);
    hd_set_renderer_services(nullptr);
    fs::remove_all(root);
}
BENCHMARK(BM_LookupFromRendererCache)->Unit(benchmark::kMicrosecond);
}  // namespace
