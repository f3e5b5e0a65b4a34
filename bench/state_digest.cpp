// One frame of the rollback self-check's state digests (every part: main
// RAM, VRAM and sound RAM in full, the device blobs) on a 2 MiB-RAM machine
// whose memories hold varied bytes. Aim: under 4 ms. The reference is one
// CRC-32 pass over the same 3.5 MiB copied back to back, so the ratio shows
// what the digest costs beyond reading that memory once.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_ratio.h"
#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "disc_audio/spu/spu.h"
#include "gpu/commands/gpu.h"
#include "gpu/renderer/renderer.h"
#include "machine/machine.h"
#include "platform/hash_crc32.h"
#include "savestate/selfcheck/state_digest.h"

namespace {

struct Machine {
    CpuContext ctx{};
    std::vector<u8> memory;   // RAM, VRAM and sound RAM back to back

    Machine() {
        renderer_use_backend(nullptr, RENDERER_SOFTWARE);
        bare_machine_reset(&ctx, nullptr);
        u32 x = 0x2468ACE1;
        auto fill = [&](u8* p, size_t n) {
            for (size_t i = 0; i < n; ++i) {
                x = x * 1103515245u + 12345u;
                p[i] = (u8)(x >> 24);
            }
            memory.insert(memory.end(), p, p + n);
        };
        fill(mem_get_ram(), mem_get_ram_size());
        fill(reinterpret_cast<u8*>(gpu_get_vram()), 1024 * 512 * 2);
        fill(spu_get_ram(), spu_ram_size());
    }
};

void BM_StateDigestFrame(benchmark::State& state) {
    static Machine m;
    BenchBest best;
    for (auto _ : state) {
        const double t0 = bench_thread_seconds();
        StateDigest d;
        rollback_selfcheck_digest_frame(&m.ctx, &d);
        benchmark::DoNotOptimize(d);
        const double t1 = bench_thread_seconds();
        u32 crc = crc32_compute(m.memory.data(), m.memory.size());
        benchmark::DoNotOptimize(crc);
        const double t2 = bench_thread_seconds();
        best.note(t1 - t0, t2 - t1);
    }
    state.counters["subject_ms"] = best.subject * 1e3;
    state.counters["reference_ms"] = best.reference * 1e3;
    state.counters["x_reference"] = best.ratio();
}
BENCHMARK(BM_StateDigestFrame)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
