// The periodic capture's costs on the emulation thread. BM_AutocapFrame:
// the per-frame capture step and the autocompile poll with nothing due
// (capture armed, within the check interval, no run), per frame (aim:
// under 1 us together), against one read of the host's monotonic clock.
// BM_AutocapSnapshot: starting a snapshot of all of RAM (the job's copies
// of RAM and the tracking maps, and the writer thread's start; the write
// itself runs in the background and is not counted) (aim: 2 ms), against a
// plain copy of the RAM into a buffer already touched.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/bench_ratio.h"
#include "core/bus/memory.h"
#include "core/cpu/interp.h"
#include "core/dispatch/boot_point.h"
#include "native_tier/autocapture/autocapture.h"
#include "native_tier/autocapture/autocapture_internal.h"
#include "native_tier/autocompile/autocompile_config.h"
#include "native_tier/capture/capture_store.h"
#include "native_tier/native_frame.h"
#include "native_tier/native_shutdown.h"
#include "platform/host_clock.h"

namespace {

constexpr int k_frames = 1000;   // frames per timed sample

// A store on a scratch folder, armed, with code-like tracking over RAM.
std::string arm_store(void) {
    mem_reset_with_blank_bios();
    const std::string dir = "/tmp/corvane-bench-autocap-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    capture_store_reset();
    capture_set_store_path((dir + "/overlay_captures.json").c_str());
    capture_set_enabled(true);
    cpu_set_boot_point_reached(true);
    static const u8 byte = 1;
    capture_store_record_dma_seed(0x1000, 1, &byte);
    interp_clear_exec_tracking();
    for (u32 o = 0x10000; o < mem_get_ram_size(); o += 16) executed_word_bitmap[o >> 7] |= 1u << ((o >> 2) & 31);
    for (u32 o = 0x10000; o < mem_get_ram_size(); o += 4096)
        executed_page_bitmap[o >> 17] |= 1u << ((o >> 12) & 31);
    return dir;
}

void BM_AutocapFrame(benchmark::State& state) {
    const std::string dir = arm_store();
    capture_autocap_reset();
    capture_set_autocap_enabled(true);
    autocompile_config_reset();
    autocompile_check_command("/bin/true", "");
    const AutocompileTrigger* trigger = autocompile_get_trigger();
    capture_autocap_tick();   // the first check: the next one is 120 frames or 2 s away
    BenchBest best;
    for (auto _ : state) {
        const double t0 = bench_thread_seconds();
        for (int i = 0; i < k_frames; ++i) {
            capture_autocap_tick();
            trigger->poll();
        }
        const double t1 = bench_thread_seconds();
        for (int i = 0; i < k_frames; ++i) benchmark::DoNotOptimize(clock_host_milliseconds());
        const double t2 = bench_thread_seconds();
        best.note((t1 - t0) / k_frames, (t2 - t1) / k_frames);
    }
    state.counters["frame_ns"] = best.subject * 1e9;
    state.counters["clock_ns"] = best.reference * 1e9;
    state.counters["ratio"] = best.ratio();
    capture_autocap_reset();
    autocompile_config_reset();
    capture_store_reset();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AutocapFrame)->Iterations(200);

void BM_AutocapSnapshot(benchmark::State& state) {
    const std::string dir = arm_store();
    capture_autocap_reset();
    const u32 size = mem_get_ram_size();
    std::vector<u8> target(size, 1);
    BenchBest best;
    for (auto _ : state) {
        const double t0 = bench_wall_seconds();
        const bool started = capture_start_periodic_snapshot();
        const double t1 = bench_wall_seconds();
        std::memcpy(target.data(), mem_get_ram(), size);
        benchmark::DoNotOptimize(target.data());
        const double t2 = bench_wall_seconds();
        if (!started) {
            state.SkipWithError("no snapshot");
            break;
        }
        while (autocap().state.load() != AUTOCAP_WRITTEN) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        capture_abandon_snapshot();
        best.note(t1 - t0, t2 - t1);
    }
    state.counters["snapshot_ms"] = best.subject * 1e3;
    state.counters["copy_ms"] = best.reference * 1e3;
    state.counters["ratio"] = best.ratio();
    capture_autocap_reset();
    capture_store_reset();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AutocapSnapshot)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
