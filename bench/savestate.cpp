// Save-state costs on a 2 MiB-RAM machine whose RAM, VRAM and sound RAM
// hold a mix of repeated and varied bytes (about what a game leaves):
//   BM_SaveStateFileWrite  a compressed slot file (aim: 60 ms), against
//                          zlib level 1 over the same memory;
//   BM_SaveStateRawBlob    the raw in-memory blob of a pre-load backup
//                          (aim: 5 ms), against a memcpy of the same bytes
//                          into a fresh buffer;
//   BM_SaveStateLoad       boot_state of that slot file (aim: 40 ms), against
//                          zlib's uncompress of the compressed memory.
// Each iteration times the subject and the reference back to back; the
// counters give the fastest of each in milliseconds and their ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "disc_audio/spu/spu.h"
#include "gpu/commands/gpu.h"
#include "gpu/renderer/renderer.h"
#include "machine/machine.h"
#include "savestate/container/savestate_container.h"

namespace {

constexpr u32 BIOS = 0x1234, ENTRY = 0x80010000;

struct Machine {
    CpuContext ctx{};
    std::string dir, path;
    std::vector<u8> memory;   // RAM, VRAM and sound RAM back to back: the reference's input

    Machine() {
        renderer_use_backend(nullptr, RENDERER_SOFTWARE);
        bare_machine_reset(&ctx, nullptr);
        ctx.pc = ENTRY;
        u32 x = 0x12345678;
        auto fill = [&](u8* p, size_t n) {
            for (size_t i = 0; i < n; ++i) {
                x = x * 1103515245u + 12345u;
                // Runs of one byte between stretches of varied ones.
                p[i] = (i / 4096) % 3 == 0 ? (u8)(x >> 24) : (u8)(i / 64);
            }
        };
        fill(mem_get_ram(), mem_get_ram_size());
        fill(reinterpret_cast<u8*>(gpu_get_vram()), 1024 * 512 * 2);
        fill(spu_get_ram(), spu_ram_size());
        memory.insert(memory.end(), mem_get_ram(), mem_get_ram() + mem_get_ram_size());
        const u8* vram = reinterpret_cast<const u8*>(gpu_get_vram());
        memory.insert(memory.end(), vram, vram + 1024 * 512 * 2);
        memory.insert(memory.end(), spu_get_ram(), spu_get_ram() + spu_ram_size());
        dir = (std::filesystem::temp_directory_path() / ("corvane-bench-savestate-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(dir);
        path = dir + "/slot.pst";
    }
    ~Machine() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Machine& machine() {
    static Machine m;
    return m;
}

void report(benchmark::State& state, const BenchBest& best) {
    state.counters["subject_ms"] = best.subject * 1e3;
    state.counters["reference_ms"] = best.reference * 1e3;
    state.counters["x_reference"] = best.ratio();
}

void BM_SaveStateFileWrite(benchmark::State& state) {
    Machine& m = machine();
    std::vector<u8> packed(compressBound(m.memory.size()));
    BenchBest best;
    for (auto _ : state) {
        const double t0 = bench_wall_seconds();
        if (!savestate_write_file(&m.ctx, BIOS, ENTRY, m.path.c_str())) state.SkipWithError("write failed");
        const double t1 = bench_wall_seconds();
        uLongf n = packed.size();
        compress2(packed.data(), &n, m.memory.data(), m.memory.size(), 1);
        const double t2 = bench_wall_seconds();
        best.note(t1 - t0, t2 - t1);
        benchmark::DoNotOptimize(n);
    }
    report(state, best);
}
BENCHMARK(BM_SaveStateFileWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_SaveStateRawBlob(benchmark::State& state) {
    Machine& m = machine();
    BenchBest best;
    for (auto _ : state) {
        const double t0 = bench_wall_seconds();
        u8* blob = nullptr;
        u64 size = 0;
        if (!savestate_write_raw_blob(&m.ctx, BIOS, ENTRY, &blob, &size)) state.SkipWithError("blob failed");
        std::free(blob);
        const double t1 = bench_wall_seconds();
        u8* copy = (u8*)std::malloc(0xC00000);
        benchmark::DoNotOptimize(copy);
        std::memcpy(copy, m.memory.data(), m.memory.size());
        benchmark::ClobberMemory();
        std::free(copy);
        const double t2 = bench_wall_seconds();
        best.note(t1 - t0, t2 - t1);
    }
    report(state, best);
}
BENCHMARK(BM_SaveStateRawBlob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_SaveStateLoad(benchmark::State& state) {
    Machine& m = machine();
    if (!savestate_write_file(&m.ctx, BIOS, ENTRY, m.path.c_str())) state.SkipWithError("write failed");
    std::vector<u8> packed(compressBound(m.memory.size()));
    uLongf packed_size = packed.size();
    compress2(packed.data(), &packed_size, m.memory.data(), m.memory.size(), 1);
    std::vector<u8> out(m.memory.size());
    std::FILE* quiet = std::fopen("/dev/null", "w");
    const int saved_err = dup(2);
    dup2(fileno(quiet), 2);   // the load-timing line of every load
    BenchBest best;
    for (auto _ : state) {
        const double t0 = bench_wall_seconds();
        if (!boot_state(m.path.c_str(), BIOS, ENTRY, &m.ctx)) state.SkipWithError("load failed");
        const double t1 = bench_wall_seconds();
        uLongf n = out.size();
        uncompress(out.data(), &n, packed.data(), packed_size);
        const double t2 = bench_wall_seconds();
        best.note(t1 - t0, t2 - t1);
    }
    dup2(saved_err, 2);
    close(saved_err);
    std::fclose(quiet);
    report(state, best);
}
BENCHMARK(BM_SaveStateLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
