// A refresh of the package store: 100 package versions (20 packages of 5
// versions, half in "bundled" and half in "installed") whose manifests have
// 200 lines each (a feature-style package of 6 features and 18 options).
// Aim: under 200 ms. The reference, timed right after the refresh in every
// iteration, is toml11's parse of the same 100 files alone (the library the
// manifests were read with before the project's own reader): below 1, the
// whole refresh costs less than that parse did.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <toml.hpp>
#include <vector>

#include "bench/bench_ratio.h"
#include "mods/manifest/mod_package_manager.h"

namespace fs = std::filesystem;
using namespace CorvaneV4;

namespace {
const fs::path k_mods = fs::temp_directory_path() / "corvane_bench_store" / "mods";

std::string manifest(const std::string& id, const std::string& version) {
    std::string text = "format_version = 7\nid = \"" + id + "\"\nversion = \"" + version +
                       "\"\nname = \"Bench package\"\nauthor = \"Bench\"\n\n[[target]]\ngame_id = \"CRVN-00001\"\n";
    for (int f = 0; f < 6; ++f) {
        const std::string feature = "feature" + std::to_string(f);
        text += "\n[[feature]]\nid = \"" + feature + "\"\nname = \"Feature " + std::to_string(f) +
                "\"\ndefault_enabled = " + (f % 2 ? "true" : "false") + "\n";
        for (int o = 0; o < 3; ++o)
            text += "\n[[option]]\nfeature = \"" + feature + "\"\nid = \"value" + std::to_string(o) +
                    "\"\nlabel = \"Value\"\ntype = \"integer\"\nmin = 0\nmax = 100\ndefault = " +
                    std::to_string(10 * o) + "\n";
    }
    return text;  // 200 lines
}

// The store, written once; the list of its manifests for the reference.
const std::vector<fs::path>& store() {
    static const std::vector<fs::path> manifests = [] {
        std::vector<fs::path> paths;
        fs::remove_all(k_mods.parent_path());
        for (int p = 0; p < 20; ++p) {
            for (int v = 0; v < 5; ++v) {
                const std::string id = "package" + std::to_string(p), version = "1." + std::to_string(v) + ".0";
                const fs::path dir = k_mods / (v % 2 ? "installed" : "bundled") / id / version;
                fs::create_directories(dir);
                std::ofstream(dir / "manifest.toml", std::ios::binary) << manifest(id, version);
                paths.push_back(dir / "manifest.toml");
            }
        }
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(k_mods.parent_path(), ec);
        });
        return paths;
    }();
    return manifests;
}

size_t parse_all(const std::vector<fs::path>& paths) {
    size_t keys = 0;
    for (const fs::path& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::istringstream source(std::move(text).str());
        keys += toml::parse<toml::discard_comments, std::map, std::vector>(source, "manifest.toml").as_table().size();
    }
    return keys;
}

size_t manifest_lines() {
    std::ifstream in(store().front());
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}
}  // namespace

static void BM_RefreshStoreRatio(benchmark::State& state) {
    const std::vector<fs::path>& manifests = store();
    BenchBest best;
    for (auto _ : state) {
        ModPackageManager manager(k_mods.string());
        std::string error;
        const double t0 = bench_thread_seconds();
        const bool ok = manager.refresh(&error);
        const double t1 = bench_thread_seconds();
        benchmark::DoNotOptimize(parse_all(manifests));
        const double t2 = bench_thread_seconds();
        size_t versions = 0;
        for (const auto& [id, by_version] : manager.catalog) versions += by_version.size();
        if (!ok || versions != 100 || !manager.diagnostics.empty()) {
            state.SkipWithError(!ok ? error.c_str() : manager.diagnostics.empty() ? "versions missing"
                                                                                   : manager.diagnostics[0].c_str());
            break;
        }
        best.note(t1 - t0, t2 - t1);
    }
    state.counters["manifest_lines"] = double(manifest_lines());
    state.counters["refresh_ms"] = best.subject * 1e3;
    state.counters["parse_ms"] = best.reference * 1e3;
    state.counters["refresh_per_parse"] = best.ratio();
}
BENCHMARK(BM_RefreshStoreRatio)->Unit(benchmark::kMillisecond);
