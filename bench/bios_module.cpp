// Loading and registering a cached BIOS module (aim: under 50 ms): the
// build's variant image turned into a module once by the toolchain's
// bios_module_build.py (or the module CORVANE_BENCH_BIOS_MODULE names),
// then each iteration loads a fresh copy of it (a new file, so the dynamic
// linker maps it anew), initialises it and registers its backend. The
// reference is reading the 512 KiB image and its CRC-32, which start-up
// does before it asks for the module. The registry holds eight backends,
// so the run is six iterations.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_ratio.h"
#include "native_tier/biosmod/bios_module_build.h"
#include "native_tier/biosmod/bios_module_loader.h"
#include "platform/env.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

const std::string k_build = CORVANE_BINARY_DIR;

std::string module_path(const fs::path& dir) {
    if (const char* given = std::getenv("CORVANE_BENCH_BIOS_MODULE")) return given;
    const std::string out = (dir / "TESTVARIANT.so").string(), tc = k_build + "/overlay_toolchain";
    ProcessRequest req;
    req.argv = {tc + "/python/python", tc + "/bios_module_build.py", "--dump", k_build + "/bios/openbios_variant.bin",
                "--toolchain", tc, "--stem", "TESTVARIANT", "--out", out, "--flavor", "2", "--arch-abi", "linux-x64",
                "--compiler", "gcc"};
    req.env = env_block();
    req.err = ProcessStderr::join;
    return process_succeeded(platform_process_run(req)) ? out : std::string();
}

void BM_LoadCachedBiosModule(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("corvane-bench-bios-module-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string module = module_path(dir);
    if (module.empty()) {
        state.SkipWithError("the variant's module could not be built");
        fs::remove_all(dir);
        return;
    }
    const std::string image = k_build + "/bios/openbios_variant.bin";
    BenchBest best;
    int copy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string fresh = (dir / ("copy" + std::to_string(copy++) + ".so")).string();
        fs::copy_file(module, fresh, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        const double t0 = bench_wall_seconds();
        char error[256] = "";
        const bool loaded = biosmod_load_module(fresh.c_str(), error, sizeof error) != nullptr;
        const double t1 = bench_wall_seconds();
        u32 crc = 0, size = 0;
        biosmod_read_image_crc(image.c_str(), &crc, &size);
        const double t2 = bench_wall_seconds();
        if (!loaded) {
            state.SkipWithError(error);
            break;
        }
        benchmark::DoNotOptimize(crc);
        best.note(t1 - t0, t2 - t1);
    }
    state.counters["load_ms"] = best.subject * 1e3;
    state.counters["image_crc_ms"] = best.reference * 1e3;
    state.counters["ratio"] = best.ratio();
    fs::remove_all(dir);
}
BENCHMARK(BM_LoadCachedBiosModule)->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace
