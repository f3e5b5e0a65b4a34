// Reading a large manifest.toml (100 features, 400 options, 1,000 lines)
// with the package manager's reader, TOML parsing included. The reference,
// timed right after it in every iteration, is the TOML library's parse of
// the same file alone: the ratio is what the checks and the record cost on
// top of the parse.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <toml.hpp>

#include "bench/bench_ratio.h"
#include "mods/manifest/mod_package_manager.h"

namespace fs = std::filesystem;
using namespace CorvaneV4;

namespace {
const fs::path k_large = fs::path(CORVANE_SOURCE_DIR) / "tests/mods/manifest/data/good/large.toml";

size_t parse_only(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::istringstream source(std::move(text).str());
    const auto root = toml::parse<toml::discard_comments, std::map, std::vector>(source, "manifest.toml");
    return root.as_table().size();
}
}  // namespace

static void BM_ReadLargeManifest(benchmark::State& state) {
    for (auto _ : state) {
        ModPackage package;
        std::string error;
        if (!ModPackageManager::read_manifest(k_large, package, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(package.options.size());
    }
}
BENCHMARK(BM_ReadLargeManifest)->Unit(benchmark::kMillisecond);

static void BM_ReadLargeManifestRatio(benchmark::State& state) {
    BenchBest best;
    for (auto _ : state) {
        ModPackage package;
        const double t0 = bench_thread_seconds();
        const bool ok = ModPackageManager::read_manifest(k_large, package, nullptr);
        const double t1 = bench_thread_seconds();
        benchmark::DoNotOptimize(parse_only(k_large));
        const double t2 = bench_thread_seconds();
        if (!ok) state.SkipWithError("the fixture does not read");
        best.note(t1 - t0, t2 - t1);
    }
    state.counters["read_ms"] = best.subject * 1e3;
    state.counters["parse_ms"] = best.reference * 1e3;
    state.counters["read_per_parse"] = best.ratio();
}
BENCHMARK(BM_ReadLargeManifestRatio)->Unit(benchmark::kMillisecond);
