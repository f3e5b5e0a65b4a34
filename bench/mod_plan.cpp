// Resolving a selection of 50 packages into a plan with 2,000 guarded
// writes and 200 overlays, collision checks and the plan id included.
// Every package has 40 patches (30 literal, 5 driven by an option, 5
// sparse) in a range of its own, of which 4 also appear in the next
// package (byte-identical, so the duplicate check drops them), and 4
// overlays of one 2048-byte sector, each read and hashed from its file.
// Aim: under 50 ms. The reference, timed right after it in every
// iteration, reads and hashes the same 200 payload files: the file work a
// resolution cannot avoid.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "bench/bench_ratio.h"
#include "mods/manifest/mod_read_file.h"
#include "mods/manifest/mod_values.h"
#include "mods/plan/mod_plan.h"

using namespace CorvaneV4;
namespace fs = std::filesystem;

namespace {
constexpr int k_packages = 50;
constexpr int k_patches = 40;
constexpr int k_overlays = 4;
constexpr u64 k_base = 0x80010000;

ModPatch patch(u64 address, int i) {
    ModPatch p;
    p.feature = "main";
    p.location = address;
    p.expected = {u8(i), u8(i + 1), u8(i + 2), u8(i + 3), 0, 0, 0, 0};
    p.order = i;
    if (i % 8 == 5) {
        p.from_option = "scale";
        p.encoding = MOD_ENCODING_U32LE;
        p.from_offset = 4;
    } else if (i % 8 == 6) {
        ModPatchField low, high;
        low.offset = 1;
        low.literal = {0xEE};
        high.offset = 4;
        high.option = "scale";
        high.encoding = MOD_ENCODING_U16LE;
        p.fields = {low, high};
    } else {
        p.replace = p.expected;
        p.replace[5] = u8(0x80 | i);
    }
    return p;
}

// Package n's writes lie at k_base + n * 0x1000; its last four patches
// are the next package's first four.
ModPackage package(int n, const fs::path& dir) {
    ModPackage p;
    p.id = "bench.pkg" + std::to_string(100 + n);
    p.version = "1.0.0";
    p.name = p.id;
    p.targets = {{"*", "", ""}};
    ModFeature main;
    main.id = "main";
    main.name = "Main";
    main.default_enabled = true;
    p.features = {main};
    ModOption scale;
    scale.feature = "main";
    scale.id = "scale";
    scale.type = MOD_OPTION_INTEGER;
    scale.default_value = "4660";
    scale.min = 0;
    scale.max = 65535;
    p.options = {scale};
    const u64 base = k_base + u64(n) * 0x1000;
    for (int i = 0; i < k_patches - 4; ++i) p.patches.push_back(patch(base + u64(i) * 16, i));
    for (int i = 0; i < 4; ++i) p.patches.push_back(patch(base + 0x1000 + u64(i) * 16, i));
    for (int i = 0; i < k_overlays; ++i) {
        std::vector<u8> payload(2048);
        for (size_t b = 0; b < payload.size(); ++b) payload[b] = u8(b * 13 + n * 7 + i);
        ModOverlay o;
        o.feature = "main";
        o.target = MOD_TARGET_DISC_USER;
        o.offset = (u64(n) * k_overlays + u64(i)) * 2048;
        o.file = dir / (p.id + "_" + std::to_string(i) + ".bin");
        std::ofstream(o.file, std::ios::binary).write(reinterpret_cast<const char*>(payload.data()), 2048);
        o.sha256 = mod_sha256_hex(payload);
        o.size = payload.size();
        o.order = i;
        p.overlays.push_back(o);
    }
    return p;
}
}  // namespace

static void BM_ResolvePlanRatio(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("corvane_bench_plan_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ModPackageManager manager;
    std::vector<fs::path> payloads;
    for (int n = 0; n < k_packages; ++n) {
        ModPackage p = package(n, dir);
        for (const ModOverlay& o : p.overlays) payloads.push_back(o.file);
        manager.catalog[p.id][p.version] = std::move(p);
    }
    BenchBest best;
    size_t writes = 0, overlays = 0;
    for (auto _ : state) {
        const double t0 = bench_thread_seconds();
        const ModPlan plan = manager.resolve("BENCH-00001", std::string(64, 'e'), std::string(64, 'd'), false);
        const double t1 = bench_thread_seconds();
        size_t hashed = 0;
        for (const fs::path& path : payloads) {
            std::vector<u8> bytes;
            mod_read_file(path, bytes, nullptr);
            hashed += mod_sha256_hex(bytes).size();
        }
        const double t2 = bench_thread_seconds();
        benchmark::DoNotOptimize(hashed);
        if (!plan.active) {
            state.SkipWithError(plan.errors.empty() ? "inactive" : plan.errors[0].c_str());
            break;
        }
        writes = plan.writes.size();
        overlays = plan.overlays.size();
        best.note(t1 - t0, t2 - t1);
    }
    fs::remove_all(dir);
    state.counters["writes"] = double(writes);
    state.counters["overlays"] = double(overlays);
    state.counters["resolve_ms"] = best.subject * 1e3;
    state.counters["payload_read_ms"] = best.reference * 1e3;
    state.counters["resolve_per_payload_read"] = best.ratio();
}
BENCHMARK(BM_ResolvePlanRatio)->Unit(benchmark::kMillisecond);
