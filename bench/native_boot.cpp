// The native tier boot over a cache of 200 modules of which 20 are resident
// (aim: under 200 ms, their dlopen included), against the reference of
// indexing and inventorying the same cache alone; and a warm-slot state
// poll as the emulation thread makes it (aim: under 20 ns), against the
// reference of reading the index count.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "native_tier/boot/tier_boot.h"
#include "native_tier/cache/candidate_table.h"
#include "native_tier/cache/overlay_cache_layout.h"
#include "native_tier/index/cache_index.h"
#include "native_tier/index/cache_inventory.h"
#include "native_tier/loader/overlay_loader.h"
#include "native_tier/warm/warm_loader.h"
#include "platform/switches.h"

namespace {

namespace fs = std::filesystem;
constexpr int MODULES = 200, RESIDENT = 20, TREES = 5;

// TREES cache roots of MODULES modules each in the gcc build folder (the
// ABI marker present): RESIDENT real module copies with their resident
// markers, the rest empty files that are only indexed. Every tree has its
// own copies, so each boot maps its resident modules afresh. Removed at
// exit.
struct BenchTrees {
    std::string base;
    std::vector<std::string> roots;
    BenchTrees() {
        base = (fs::temp_directory_path() / ("corvane-bench-native-boot-" + std::to_string(getpid()))).string();
        std::ifstream in(BENCH_MODULE_MANIFEST);
        const std::string manifest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        char marker[32];
        native_abi_marker_name(marker, sizeof marker);
        for (int t = 0; t < TREES; ++t) {
            const std::string root = base + "/tree" + std::to_string(t);
            char build[NATIVE_CACHE_PATH_SIZE];
            native_cache_build_folder(build, sizeof build, root.c_str(), "bench", "gcc", 0);
            const std::string folder = build;
            fs::create_directories(folder);
            std::ofstream(folder + "/" + marker).flush();
            for (int i = 0; i < MODULES; ++i) {
                char stem[32];
                std::snprintf(stem, sizeof stem, "/%08X_%08X", 0x00020000u + (u32)i * 0x1000, (u32)i);
                if (i < RESIDENT) {
                    fs::copy_file(BENCH_OVERLAY_MODULE, folder + stem + ".so");
                    std::ofstream(folder + stem + ".resident") << NATIVE_RESIDENT_HEADER;
                } else {
                    std::ofstream(folder + stem + ".so").flush();
                }
                std::ofstream(folder + stem + ".ranges") << manifest;
            }
            roots.push_back(root);
        }
    }
    ~BenchTrees() {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
};
BenchTrees& trees() {
    static BenchTrees t;
    return t;
}

void BM_TierBoot200Modules20Resident(benchmark::State& state) {
    BenchTrees& t = trees();
    mem_reset_with_blank_bios();
    runtime_switches = RuntimeSwitches{};
    size_t next = 0;
    for (auto _ : state) {
        native_tier_boot(t.roots[next++ % t.roots.size()].c_str(), "bench", 0);
        benchmark::DoNotOptimize(native_loaded_module_count());
    }
    if (native_cache_index_count() != MODULES || native_loaded_module_count() != RESIDENT)
        state.SkipWithError("the boot did not index and preload the cache");
}
// Each iteration boots a tree whose modules are not mapped yet.
BENCHMARK(BM_TierBoot200Modules20Resident)->Unit(benchmark::kMillisecond)->Iterations(TREES);

void BM_IndexAndInventory200Reference(benchmark::State& state) {
    BenchTrees& t = trees();
    mem_reset_with_blank_bios();
    native_candidates_reset();
    native_cache_configure(t.roots[0].c_str(), "bench", 0);
    for (auto _ : state) {
        native_cache_index_reset();
        native_scan_cache_inventory();
        benchmark::DoNotOptimize(native_inventory_count());
    }
}
BENCHMARK(BM_IndexAndInventory200Reference)->Unit(benchmark::kMillisecond);

void BM_WarmSlotStatePoll(benchmark::State& state) {
    native_warm_reset();
    i32 entry = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(native_warm_slot_state(entry));
        entry = (entry + 1) & (NATIVE_CACHE_INDEX_CAP - 1);
    }
}
BENCHMARK(BM_WarmSlotStatePoll);

void BM_IndexCountReference(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(native_cache_index_count());
}
BENCHMARK(BM_IndexCountReference);

}  // namespace
