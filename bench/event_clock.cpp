// Event clock with every device idle: the cost of one event run, and of
// advancing a whole guest second (33,868,800 cycles) through the clock,
// once deadline to deadline and once in translated-block sized charges.
#include <benchmark/benchmark.h>

#include "core/time/charge.h"
#include "core/time/clock.h"
#include "core/time/irq.h"
#include "core/time/vblank.h"
#include "devices/timers.h"
#include "machine/machine.h"

namespace {

void reset_machine(void) {
    machine_install();
    clock_set_periodic_hook(0, nullptr);
    clock_reset();
    irq_reset();
    timer_reset();
}

// One event run covering the longest span the deadline allows.
void BM_EventRunIdle(benchmark::State& state) {
    reset_machine();
    clock_add_cycles(1);
    for (auto _ : state) {
        cycle_counter = next_event_deadline;
        clock_run_events();
        benchmark::DoNotOptimize(next_event_deadline);
    }
}
BENCHMARK(BM_EventRunIdle);

// A guest second, charging exactly up to each deadline: the clock's own cost.
void BM_GuestSecondToDeadlines(benchmark::State& state) {
    for (auto _ : state) {
        reset_machine();
        while (cycle_counter < CLOCK_CYCLES_PER_SECOND) {
            const u64 left = next_event_deadline > cycle_counter ? next_event_deadline - cycle_counter : 1;
            clock_add_cycles((u32)left);
        }
        benchmark::DoNotOptimize(clock_get_vblank_count());
    }
    state.counters["vblanks"] = (double)clock_get_vblank_count();
}
BENCHMARK(BM_GuestSecondToDeadlines)->Unit(benchmark::kMillisecond);

// A guest second charged in pieces of the given size through the inline
// charge, as translated block ends settle their batch.
void BM_GuestSecondInBlocks(benchmark::State& state) {
    const u32 block = (u32)state.range(0);
    for (auto _ : state) {
        reset_machine();
        for (u64 left = CLOCK_CYCLES_PER_SECOND; left >= block; left -= block) clock_charge(block);
        benchmark::DoNotOptimize(cycle_counter);
    }
}
BENCHMARK(BM_GuestSecondInBlocks)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
