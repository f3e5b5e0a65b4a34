// DMA channel 2 walking a 20,000-word display list into GP0 (2,000 packets
// of a header and nine no-op words), with the CPU held and the event clock
// stepping the devices once per word as in a real run.
#include <benchmark/benchmark.h>

#include "core/time/clock.h"
#include "core/time/irq.h"
#include "core/bus/memory.h"
#include "devices/dma.h"
#include "devices/timers.h"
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

void BM_DisplayList20000Words(benchmark::State& state) {
    machine_install();
    clock_set_periodic_hook(0, nullptr);
    clock_reset();
    irq_reset();
    timer_reset();
    dma_reset();
    build_list();
    dma_register_write_word(0x1F8010F0, 0x0FEDCBA9);   // every channel enabled
    for (auto _ : state) {
        dma_register_write_word(0x1F8010A0, LIST_BASE);
        dma_register_write_word(0x1F8010A8, 0x01000401);   // linked list from RAM, start
        benchmark::DoNotOptimize(dma_register_read(0x1F8010A0));
    }
    state.counters["words"] = PACKETS * (PACKET_WORDS + 1);
}
BENCHMARK(BM_DisplayList20000Words)->Unit(benchmark::kMillisecond);

}  // namespace
