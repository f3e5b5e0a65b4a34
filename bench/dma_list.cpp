// DMA channel 2 walking a 20,000-word display list into GP0 (2,000 packets
// of a header and nine no-op words), with the CPU held and the event clock
// stepping the devices beside the walk as in a real run. BM_DisplayListRatio
// times the walk against its floor in the same iterations: the same words
// read from RAM and written straight to GP0, with no clock and no devices.
#include <benchmark/benchmark.h>

#include "bench/bench_ratio.h"
#include "core/time/clock.h"
#include "core/time/irq.h"
#include "core/bus/memory.h"
#include "devices/dma.h"
#include "devices/timers.h"
#include "gpu/commands/gpu.h"
#include "machine/machine.h"

namespace {

constexpr u32 LIST_BASE = 0x10000;
constexpr u32 PACKETS = 2000, PACKET_WORDS = 9;

void build_list(void) {
    u32 a = LIST_BASE;
    for (u32 n = 0; n < PACKETS; ++n) {
        const u32 next = n + 1 < PACKETS ? a + 4 * (PACKET_WORDS + 1) : 0xFFFFFF;
        mem_write32(a, (PACKET_WORDS << 24) | next);
        for (u32 i = 1; i <= PACKET_WORDS; ++i) mem_write32(a + 4 * i, 0);
        a = next;
    }
}

void reset_machine(void) {
    machine_install();
    clock_set_periodic_hook(0, nullptr);
    clock_reset();
    irq_reset();
    timer_reset();
    dma_reset();
    build_list();
    dma_register_write_word(0x1F8010F0, 0x0FEDCBA9);   // every channel enabled
}

void walk_list(void) {
    dma_register_write_word(0x1F8010A0, LIST_BASE);
    dma_register_write_word(0x1F8010A8, 0x01000401);   // linked list from RAM, start
}

// The list's words as the walk reads them, written to GP0 directly.
void copy_list_to_gp0(void) {
    u32 a = LIST_BASE;
    for (;;) {
        const u32 header = mem_read32(a);
        for (u32 i = 1; i <= header >> 24; ++i) {
            gpu_set_gp0_source_addr(a + 4 * i);
            gpu_write_gp0(mem_read32(a + 4 * i));
        }
        if ((header & 0xFFFFFF) == 0xFFFFFF) return;
        a = header & 0xFFFFFF;
    }
}

void BM_DisplayList20000Words(benchmark::State& state) {
    reset_machine();
    for (auto _ : state) {
        walk_list();
        benchmark::DoNotOptimize(dma_register_read(0x1F8010A0));
    }
    state.counters["words"] = PACKETS * (PACKET_WORDS + 1);
}
BENCHMARK(BM_DisplayList20000Words)->Unit(benchmark::kMillisecond);

void BM_DisplayListRatio(benchmark::State& state) {
    reset_machine();
    BenchBest best;
    for (auto _ : state) {
        const double t0 = bench_thread_seconds();
        walk_list();
        const double t1 = bench_thread_seconds();
        copy_list_to_gp0();
        const double t2 = bench_thread_seconds();
        best.note(t1 - t0, t2 - t1);
    }
    state.counters["walk_ms"] = best.subject * 1e3;
    state.counters["gp0_copy_ms"] = best.reference * 1e3;
    state.counters["walk_x"] = best.ratio();
}
BENCHMARK(BM_DisplayListRatio)->Unit(benchmark::kMillisecond);

}  // namespace
