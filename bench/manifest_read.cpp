// Reading large manifest.toml files with the package manager's reader, TOML
// parsing included: one of 100 features and 400 options (1,000 lines), and
// one of 1,000 guarded patches (half sparse, half option-driven) and 200
// disc overlays, whose payloads are read and hashed. The reference, timed
// right after the read in every iteration, is toml11's parse of the same
// file alone (the library manifests were read with before the project's
// own reader): the ratio is the whole read against that parse.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <toml.hpp>

#include "bench/bench_ratio.h"
#include "mods/manifest/mod_package_manager.h"

namespace fs = std::filesystem;
using namespace CorvaneV4;

namespace {
// Three benchmarks call the package reader on a manifest and build a new ModPackage in each
// iteration, so no result carries over into the next. One reports plain read time on the
// checked-in fixture. The other two read the thread clock before the read, between read and parse,
// and after the parse, then hand both spans to a BenchBest that supplies the counters. The patch
// manifest is generated on first use and deleted when the process exits.
const fs::path k_large = fs::path(CORVANE_SOURCE_DIR) / "tests/mods/manifest/data/good/large.toml";

// The manifest of patches and overlays, written once into a package folder
// with its one 2,048-byte overlay payload.
fs::path patch_manifest() {
    // The static's initialiser runs on the first call only, so the files are written and the exit
    // handler registered once, however often the benchmark function is entered.
    static const fs::path path = [] {
        const fs::path dir = fs::temp_directory_path() / "corvane_bench_manifest";
        fs::create_directories(dir);
        // The stream is a temporary that closes at the end of the statement, so the payload is
        // complete on disk before anything reads it.
        std::ofstream(dir / "sector.bin", std::ios::binary) << std::string(2048, 'S');
        // sha256sum of 2,048 bytes of 'S'.
        const std::string digest = "3830085c2b57e82144b61c583b90abe329ce7fc0d01a05fc0899ea37e9c5693b";
        std::string text =
            "format_version = 4\nid = \"bench\"\nversion = \"1.0.0\"\nname = \"Bench\"\n"
            "[[target]]\ngame_id = \"CRVN-00001\"\ndisc_sha256 = \"" + digest + "\"\n"
            "[[feature]]\nid = \"f\"\nname = \"F\"\n"
            "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 255\ndefault = 0\n"
            "[[option]]\nfeature = \"f\"\nid = \"on\"\nlabel = \"On\"\ntype = \"boolean\"\n";
        for (int i = 0; i < 1000; ++i) {
            // The hex literal does not fit an int, so the sum is unsigned and prints as a positive
            // decimal: i = 1 gives 2147549200. The step of 16 keeps the 12-byte guards of the odd
            // patches clear of the next address.
            text += "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = " + std::to_string(0x80010000 + 16 * i) + "\n";
            if (i % 2) {
                text += "expected = \"3412043c78568434 00000000\"\n"
                        "fields = [{ option = \"n\", encoding = \"mips_lui_ori_u32\" }, { offset = 8, replace = \"01020304\" }]\n";
            } else {
                text += "expected = \"00000000\"\nreplace_from = { option = \"n\", encoding = \"u8\", offset = 1 }\n"
                        "when_option = \"on\"\nwhen_value = \"true\"\n";
            }
        }
        // Each overlay starts one 2,048-byte sector after the last, so the ranges touch but never
        // overlap; i = 199 starts at 407552. All of them name the same payload file and digest.
        for (int i = 0; i < 200; ++i)
            text += "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " + std::to_string(2048 * i) +
                    "\nfile = \"sector.bin\"\nsha256 = \"" + digest + "\"\n";
        std::ofstream(dir / "manifest.toml", std::ios::binary) << text;
        // atexit takes a plain function pointer, so the lambda cannot capture dir and builds the
        // path again; the folder name must match the one above. The error_code overload keeps a
        // failed removal from throwing during exit.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / "corvane_bench_manifest", ec);
        });
        return dir / "manifest.toml";
    }();
    return path;
}

size_t parse_only(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::istringstream source(std::move(text).str());
    const auto root = toml::parse<toml::discard_comments, std::map, std::vector>(source, "manifest.toml");
    // Returning the count of top-level keys gives the caller a value that depends on the parse.
    // The patch manifest gives 9: four scalars and the target, feature, option, patch and overlay
    // arrays.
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

static void BM_ReadPatchManifestRatio(benchmark::State& state) {
    // Fetched before the loop, so writing the fixture is never part of a timed span.
    const fs::path path = patch_manifest();
    BenchBest best;
    for (auto _ : state) {
        ModPackage package;
        std::string error;
        const double t0 = bench_thread_seconds();
        const bool ok = ModPackageManager::read_manifest(path, package, &error);
        const double t1 = bench_thread_seconds();
        benchmark::DoNotOptimize(parse_only(path));
        const double t2 = bench_thread_seconds();
        // The counts are checked after the last clock reading, and a short read leaves the loop
        // before its time is noted. An empty error here means the read succeeded but the counts
        // are off, hence the fixed message.
        if (!ok || package.patches.size() != 1000 || package.overlays.size() != 200) {
            state.SkipWithError(error.empty() ? "the manifest reads short" : error.c_str());
            break;
        }
        best.note(t1 - t0, t2 - t1);
    }
    state.counters["read_ms"] = best.subject * 1e3;
    state.counters["parse_ms"] = best.reference * 1e3;
    state.counters["read_per_parse"] = best.ratio();
}
BENCHMARK(BM_ReadPatchManifestRatio)->Unit(benchmark::kMillisecond);
