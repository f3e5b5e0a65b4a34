// The overlay capture's two costs. BM_CaptureJob: a capture job built over
// 8 MiB of RAM on the emulation thread (the copies of RAM and the tracking
// maps), against a plain copy of the same RAM into a buffer already touched
// (aim: 2 ms). BM_CaptureWrite: one capture file over all of RAM with
// executed code in every page (records, base64, hash, history and latest
// file), counted in bytes of RAM covered (aim: 100 MB/s), against writing
// the RAM itself to a file and committing it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_ratio.h"
#include "core/bus/memory.h"
#include "core/cpu/interp.h"
#include "native_tier/capture/capture_files.h"
#include "native_tier/capture/capture_store.h"
#include "platform/file_replace.h"

namespace {

bool ram_8mib(benchmark::State& state) {
    mem_set_ram_expansion(true);
    mem_reset_with_blank_bios();
    if (mem_get_ram_size() == 0x800000) return true;
    state.SkipWithError("no 8 MiB RAM mode");
    return false;
}

// Code-like tracking: every fourth word of every page executed, one entry
// per page.
void fill_tracking(void) {
    interp_clear_exec_tracking();
    for (u32 o = 0; o < mem_get_ram_size(); o += 16) executed_word_bitmap[o >> 7] |= 1u << ((o >> 2) & 31);
    for (u32 o = 0; o < mem_get_ram_size(); o += 4096) {
        dispatch_entry_bitmap[o >> 7] |= 1u << ((o >> 2) & 31);
        segment_bitmaps[INTERP_EXEC_WORD_COUNT + (o >> 7)] |= 1u << ((o >> 2) & 31);
        executed_page_bitmap[o >> 17] |= 1u << ((o >> 12) & 31);
    }
    u8* ram = mem_get_ram();
    for (u32 i = 0; i < mem_get_ram_size(); ++i) ram[i] = (u8)(i * 2654435761u >> 24);
}

void BM_CaptureJob(benchmark::State& state) {
    if (!ram_8mib(state)) return;
    fill_tracking();
    const u32 size = mem_get_ram_size();
    std::vector<u8> target(size, 1);
    BenchBest best;
    for (auto _ : state) {
        const double t0 = bench_thread_seconds();
        CaptureJob* job = capture_build_job(0, size);
        const double t1 = bench_thread_seconds();
        std::memcpy(target.data(), mem_get_ram(), size);
        benchmark::DoNotOptimize(target.data());
        const double t2 = bench_thread_seconds();
        benchmark::DoNotOptimize(job);
        capture_free_job(job);
        best.note(t1 - t0, t2 - t1);
    }
    state.counters["job_ms"] = best.subject * 1e3;
    state.counters["copy_ms"] = best.reference * 1e3;
    state.counters["ratio"] = best.ratio();
}
BENCHMARK(BM_CaptureJob)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_CaptureWrite(benchmark::State& state) {
    if (!ram_8mib(state)) return;
    fill_tracking();
    const std::string dir = "/tmp/corvane-bench-capture-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    capture_store_reset();
    capture_set_store_path((dir + "/overlay_captures.json").c_str());
    const u32 size = mem_get_ram_size(), words = ((size >> 12) + 31) >> 5;
    std::vector<u32> pages(words);
    capture_collect_executed_ranges(pages.data(), words, executed_word_bitmap, 0, size, false);
    BenchBest best;
    u64 sequence = 0;
    for (auto _ : state) {
        // Each write a new content: the history gets a new file every time.
        mem_get_ram()[0x1000] = (u8)++sequence;
        const double t0 = bench_wall_seconds();
        const u64 hash = capture_write_files(words, pages.data(), dispatch_entry_bitmap, segment_bitmaps,
                                             executed_word_bitmap, mem_get_ram(), "autocap", sequence);
        const double t1 = bench_wall_seconds();
        std::FILE* f = std::fopen((dir + "/raw.bin").c_str(), "wb");
        std::fwrite(mem_get_ram(), 1, size, f);
        platform_flush_to_disk(f);
        std::fclose(f);
        const double t2 = bench_wall_seconds();
        if (!hash) state.SkipWithError("the capture was not written");
        best.note(t1 - t0, t2 - t1);
        std::filesystem::remove_all(dir + "/overlay_captures.json.d");
    }
    capture_store_reset();
    std::filesystem::remove_all(dir);
    state.counters["ram_MB_per_s"] = size / best.subject / 1e6;
    state.counters["raw_MB_per_s"] = size / best.reference / 1e6;
    state.counters["ratio"] = best.ratio();
}
BENCHMARK(BM_CaptureWrite)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
