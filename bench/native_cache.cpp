// The overlay module cache. Indexing and inventorying a cache of 1,000
// modules whose folder carries the ABI marker (aim: under 50 ms), against
// the reference of reading the same 1,000 manifests alone; and a covering
// lookup answered from its cache (aim: under 20 ns), against the reference
// of the validity check it ends with.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/bus/memory.h"
#include "native_tier/cache/candidate_table.h"
#include "native_tier/cache/overlay_cache_layout.h"
#include "native_tier/index/cache_index.h"
#include "native_tier/index/cache_inventory.h"
#include "native_tier/lookup/covering_lookup.h"
#include "platform/hash_crc32.h"

namespace {

namespace fs = std::filesystem;
constexpr int MODULES = 1000;

// A cache root with 1,000 modules of two functions each in the gcc build
// folder, preflighted already (the marker is there, so the files need not
// load). Removed at exit.
struct BenchCache {
    std::string root, folder;
    BenchCache() {
        root = (fs::temp_directory_path() / ("corvane-bench-native-cache-" + std::to_string(getpid()))).string();
        char build[NATIVE_CACHE_PATH_SIZE];
        native_cache_build_folder(build, sizeof build, root.c_str(), "bench", "gcc", 0);
        folder = build;
        fs::create_directories(folder);
        char marker[32];
        native_abi_marker_name(marker, sizeof marker);
        std::ofstream(folder + "/" + marker).flush();
        for (int i = 0; i < MODULES; ++i) {
            const u32 region = 0x00020000u + (u32)i * 0x1000;
            char stem[32];
            std::snprintf(stem, sizeof stem, "/%08X_%08X", region, (u32)i);
            std::ofstream(folder + stem + ".so").flush();
            std::ofstream m(folder + stem + ".ranges");
            for (u32 f = 0; f < 2; ++f) {
                const u32 entry = 0x80000000u | (region + f * 0x100);
                char line[96];
                std::snprintf(line, sizeof line, "F %08X 0D968558\nR %08X 100\n", entry, entry);
                m << line;
            }
        }
    }
    ~BenchCache() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};
BenchCache& cache() {
    static BenchCache c;
    return c;
}

void BM_IndexAndInventory1000Modules(benchmark::State& state) {
    BenchCache& c = cache();
    mem_reset_with_blank_bios();
    native_candidates_reset();
    native_cache_configure(c.root.c_str(), "bench", 0);
    for (auto _ : state) {
        native_cache_index_reset();
        native_scan_cache_inventory();
        benchmark::DoNotOptimize(native_inventory_count());
    }
    if (native_cache_index_count() != MODULES || native_inventory_count() != 2 * MODULES)
        state.SkipWithError("the cache was not indexed whole");
}
BENCHMARK(BM_IndexAndInventory1000Modules)->Unit(benchmark::kMillisecond);

void BM_ReadManifests1000Reference(benchmark::State& state) {
    BenchCache& c = cache();
    for (auto _ : state) {
        for (int i = 0; i < MODULES; ++i) {
            char path[NATIVE_CACHE_SUBPATH_SIZE];
            std::snprintf(path, sizeof path, "%s/%08X_%08X.ranges", c.folder.c_str(), 0x00020000u + (u32)i * 0x1000,
                          (u32)i);
            i32 count = 0;
            u32 segment = 0;
            OverlayManifestFunction* f = native_read_provenance(path, &count, nullptr, nullptr, nullptr, &segment);
            benchmark::DoNotOptimize(f);
            native_manifest_free(f);
        }
    }
}
BENCHMARK(BM_ReadManifests1000Reference)->Unit(benchmark::kMillisecond);

void native_fn(CpuContext*) {}

// One valid candidate over 0x100 zero bytes at 0x80012000.
i32 setup_candidate() {
    mem_reset_with_blank_bios();
    native_candidates_reset();
    native_lookup_reset();
    native_candidates_set_booted(true);
    const u32 start = 0x80012000u, length = 0x100;
    return native_register_candidate(start, native_fn, &start, &length, 1, crc32_compute(mem_get_ram() + 0x12000, length),
                                     0, 2);
}

void BM_CoveringLookupCached(benchmark::State& state) {
    const i32 c = setup_candidate();
    if (native_find_covering_candidate(0x80000000u, 0x12040) != c) state.SkipWithError("no covering candidate");
    for (auto _ : state) benchmark::DoNotOptimize(native_find_covering_candidate(0x80000000u, 0x12040));
}
BENCHMARK(BM_CoveringLookupCached);

void BM_ValidityCheckReference(benchmark::State& state) {
    const i32 c = setup_candidate();
    for (auto _ : state) benchmark::DoNotOptimize(native_candidate_check(c));
}
BENCHMARK(BM_ValidityCheckReference);

}  // namespace
