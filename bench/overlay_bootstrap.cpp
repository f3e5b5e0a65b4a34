// The whole native-tier bootstrap on a cold cache root (aim: under 20 ms):
// no environment variable set and no environment file anywhere, so the
// search opens the project's two files and goes up eight folders from the
// executable's; the toolchain folder beside the executable gives the gcc
// tier, whose compile command is composed and checked. The reference, in
// the same run, is the tier boot alone on a cold cache root. Both run
// after one boot has touched the tier's tables; a process's first
// bootstrap, which also pays their first page faults, is timed once
// against zeroing as much untouched memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "core/dispatch/native_port.h"
#include "native_tier/autocompile/autocompile_config.h"
#include "native_tier/boot/tier_boot.h"
#include "native_tier/capture/capture_store.h"
#include "native_tier/overlay_bootstrap.h"
#include "native_tier/warm/warm_loader.h"
#include "platform/env.h"
#include "platform/switches.h"

namespace {

namespace fs = std::filesystem;
constexpr int TREES = 21;   // ten bootstraps, ten reference boots, one first bootstrap

void put_file(const fs::path& p, const std::string& text, bool executable) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    if (executable) ::chmod(p.c_str(), 0755);
}

// TREES executable folders ten levels below the base, each with its own
// toolchain folder and no cache yet; one project folder. Removed at exit.
struct BenchTrees {
    fs::path base;
    std::vector<fs::path> exe_dirs;
    BenchTrees() {
        base = fs::temp_directory_path() / ("corvane-bench-bootstrap-" + std::to_string(getpid()));
        put_file(base / "bin" / "cc", "", true);
        fs::create_directories(base / "project");
        for (int t = 0; t < TREES; ++t) {
            const fs::path exe = base / ("t" + std::to_string(t)) / "a" / "b" / "c" / "d" / "e" / "f" / "g" / "h" / "exe";
            const fs::path tc = exe / "overlay_toolchain";
            put_file(tc / "python" / "python", "", true);
            put_file(tc / "corvane-game", "", true);
            fs::create_directories(tc / "include");
            put_file(tc / "compiler.txt", (base / "bin" / "cc").string() + "\n", false);
            exe_dirs.push_back(exe);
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

// Standard output to /dev/null while the bootstrap prints its lines.
struct QuietStdout {
    int saved;
    QuietStdout() {
        std::fflush(stdout);
        saved = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(saved, 1);
        ::close(saved);
    }
};

void prepare(bool warm = true) {
    mem_reset_with_blank_bios();
    runtime_switches = RuntimeSwitches{};
    for (const char* v : {"PSX_OVERLAY_CAPTURES", "PSX_OVERLAY_CAPTURE_ROOT", "PSX_OVERLAY_AUTOCOMPILE_CMD",
                          "PSX_OVERLAY_AUTOCOMPILE_OFF", "PSX_OVERLAY_BACKEND"})
        env_unset(v);
    env_set("PATH", "/usr/bin:/bin");
    // The tier's tables are touched once first: both benchmarks then time
    // the work of a boot, not the process's first page faults on them.
    static bool warmed = false;
    if (warm && !warmed) {
        const std::string root = (trees().base / "warm-up-cache").string();
        native_tier_boot(root.c_str(), "BENCH-00001", 0);
        warmed = true;
    }
}

// Bootstraps on the trees from `first_tree` on, one per iteration; `warm`
// lets a boot touch the tier's tables first.
void run_bootstraps(benchmark::State& state, bool warm, size_t first_tree) {
    BenchTrees& t = trees();
    prepare(warm);
    OverlayBootstrapArgs args;
    args.project_root = (t.base / "project").string();
    args.game_id = "BENCH-00001";
    args.game_config_path = (t.base / "project" / "game.toml").string();
    size_t next = first_tree;
    bool configured = true;
    QuietStdout quiet;
    for (auto _ : state) {
        args.exe_dir = t.exe_dirs[next++ % t.exe_dirs.size()].string();
        autocompile_config_reset();
        overlay_bootstrap_run(args);
        configured = configured && autocompile_is_configured();
        state.PauseTiming();
        capture_store_reset();
        state.ResumeTiming();
    }
    native_install_port(nullptr);
    native_warm_reset();
    if (!configured) state.SkipWithError("the bootstrap did not configure the gcc tier");
}

// The first bootstrap of the process: what a launch pays, its tier boot's
// first zeroing of the candidate and loader tables (some 12 MiB) included.
void BM_OverlayBootstrapFirstInProcess(benchmark::State& state) { run_bootstraps(state, false, TREES - 1); }
BENCHMARK(BM_OverlayBootstrapFirstInProcess)->Unit(benchmark::kMillisecond)->Iterations(1);

// Its reference: zeroing 12 MiB of memory never touched before.
void BM_FirstTouch12MiBReference(benchmark::State& state) {
    constexpr size_t bytes = 12u << 20;
    for (auto _ : state) {
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            state.SkipWithError("mmap failed");
            break;
        }
        std::memset(p, 0, bytes);
        benchmark::DoNotOptimize(p);
        ::munmap(p, bytes);
    }
}
BENCHMARK(BM_FirstTouch12MiBReference)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_OverlayBootstrapColdCache(benchmark::State& state) { run_bootstraps(state, true, 0); }
// Each iteration boots on a cache root that does not exist yet.
BENCHMARK(BM_OverlayBootstrapColdCache)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_TierBootColdCacheReference(benchmark::State& state) {
    BenchTrees& t = trees();
    prepare();
    size_t next = 10;
    for (auto _ : state) {
        const std::string root = (t.exe_dirs[next++ % t.exe_dirs.size()] / "cache").string();
        native_tier_boot(root.c_str(), "BENCH-00001", 0);
        benchmark::DoNotOptimize(native_tier_booted());
    }
    native_install_port(nullptr);
    native_warm_reset();
}
BENCHMARK(BM_TierBootColdCacheReference)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
