// A guest loop (loads, stores, ALU work and a counted branch, the shape of
// a game's inner loop) run to its end on a bare machine, from a native
// module that the translator's module mode wrote and gcc built (the
// overlay toolchain's flags), against the interpreter running the same
// program in the same iteration. Aim: the module at least ten times
// faster. Reported: both times and native_over_interp (the module's time
// as a fraction of the interpreter's; 0.1 meets the aim).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/interp_run.h"
#include "native_tier/boot/tier_boot.h"
#include "native_tier/cache/candidate_table.h"
#include "native_tier/cache/overlay_cache_layout.h"
#include "native_tier/exec/native_exec.h"
#include "platform/hash_crc32.h"
#include "tests/support/run_program.h"
#include "tools/recompiler/discover.h"
#include "tools/recompiler/emit.h"

namespace {

constexpr u32 ITERATIONS = 20000;

// s0 = 0x80180000; a0 = ITERATIONS; v0 = 0; then per pass: t0 = [s0],
// a0 -= 1, v0 += t0, v0 ^= v0 << 3, [s0 + 4] = v0, t0 += v0 >> 5 stored
// back; at the end the program spins on itself.
std::vector<u32> program() {
    constexpr u32 s0 = 16, a0 = 4, v0 = 2, t0 = 8, t1 = 9, t2 = 10;
    return {
        i_type(15, 0, s0, 0x8018),                      // lui s0, 0x8018
        i_type(13, 0, a0, ITERATIONS),                  // ori a0, zero, N
        r_type(0x21, 0, 0, v0),                         // addu v0, zero, zero
        i_type(0x23, s0, t0, 0),                        // loop: lw t0, 0(s0)
        i_type(9, a0, a0, 0xFFFF),                      // addiu a0, a0, -1
        r_type(0x21, v0, t0, v0),                       // addu v0, v0, t0
        r_type(0x00, 0, v0, t1, 3),                     // sll t1, v0, 3
        r_type(0x26, v0, t1, v0),                       // xor v0, v0, t1
        i_type(0x2B, s0, v0, 4),                        // sw v0, 4(s0)
        r_type(0x02, 0, v0, t2, 5),                     // srl t2, v0, 5
        r_type(0x21, t0, t2, t0),                       // addu t0, t0, t2
        i_type(5, a0, 0, (u32)-9 & 0xFFFF),             // bnez a0, loop
        i_type(0x2B, s0, t0, 0),                        // sw t0, 0(s0) (delay slot)
        i_type(4, 0, 0, 0xFFFF),                        // b .
        0,
    };
}

// The module of the program in a cache tree under a fresh folder; false
// with a message when it cannot be built.
bool build_cache(std::string* root, std::string* error) {
    const std::vector<u32> code = program();
    const recomp::CodeImage image = recomp::image_from_words(recomp::ModuleKind::Game, BENCH_LOAD, code);
    recomp::Program prog;
    recomp::DiscoverOptions options;
    options.strict = false;
    std::string text;
    std::vector<recomp::NativeFunctionRanges> functions;
    if (!recomp::discover(image, {BENCH_LOAD}, options, &prog, error) ||
        !recomp::emit_native_module(image, prog, recomp::NativeModuleOptions{}, &text, &functions, error))
        return false;
    *root = (std::filesystem::temp_directory_path() / ("corvane-bench-native-module-" + std::to_string(getpid()))).string();
    char build[NATIVE_CACHE_PATH_SIZE];
    native_cache_build_folder(build, sizeof build, root->c_str(), "fixture", "gcc", 0);
    std::filesystem::create_directories(build);
    const std::string stem = std::string(build) + "/00100000_00000001";
    std::ofstream(stem + ".c") << text;
    const ProgramRun r = run_program("/usr/bin/gcc",
                                     {"-O2", "-shared", "-fPIC", "-fvisibility=hidden", "-I",
                                      std::string(CORVANE_SOURCE_DIR) + "/core/abi", "-o", stem + ".so", stem + ".c"},
                                     {"PATH=/usr/bin:/bin"}, "");
    if (r.exit_code != 0) {
        *error = "gcc: " + r.err;
        return false;
    }
    std::ofstream ranges(stem + ".ranges");
    for (const recomp::NativeFunctionRanges& f : functions) {
        u32 crc = 0xFFFFFFFFu;
        for (auto [start, length] : f.ranges)
            crc = crc32_update(crc, image.bytes.data() + (start - BENCH_LOAD), length);
        char line[64];
        std::snprintf(line, sizeof line, "F %08X %08X\n", f.entry, ~crc);
        ranges << line;
        for (auto [start, length] : f.ranges) {
            std::snprintf(line, sizeof line, "R %08X %X\n", start, length);
            ranges << line;
        }
    }
    return true;
}

void use_cache(const std::string& root) { native_tier_boot(root.c_str(), "fixture", 0); }

// One run of the program to its final loop; the thread time it took.
double run_once(CpuContext* ctx, bool native, u64* cycles) {
    native_candidates_set_booted(native);
    bench_start_bare(ctx, program());
    BareRunLimits limits;
    limits.until_loop = true;
    const double t0 = bench_thread_seconds();
    const BareRunResult r = bare_run(ctx, limits);
    const double t1 = bench_thread_seconds();
    *cycles = r.cycles;
    return t1 - t0;
}

void BM_NativeModuleLoopAgainstInterpreter(benchmark::State& state) {
    std::string root, error;
    if (!build_cache(&root, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    use_cache(root);
    static CpuContext ctx;
    BenchBest best;
    u64 native_cycles = 0, interp_cycles = 0;
    NativeExecStats before{}, after{};
    native_exec_get_stats(&before);
    for (auto _ : state) {
        const double interp = run_once(&ctx, false, &interp_cycles);
        const double native = run_once(&ctx, true, &native_cycles);
        best.note(native, interp);
        state.SetIterationTime(native);
    }
    native_exec_get_stats(&after);
    native_candidates_set_booted(false);
    std::filesystem::remove_all(root);
    if (after.calls_native == before.calls_native) state.SkipWithError("the module never ran");
    if (native_cycles != interp_cycles) state.SkipWithError("the two runs ended at different cycle counts");
    state.counters["native_ms"] = best.subject * 1e3;
    state.counters["interp_ms"] = best.reference * 1e3;
    state.counters["native_over_interp"] = best.ratio();
    state.counters["calls_per_run"] = (double)(after.calls_native - before.calls_native) / (double)state.iterations();
}
BENCHMARK(BM_NativeModuleLoopAgainstInterpreter)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
