// The SIO0 port: a full memory-card read (1,024 sectors) through the byte
// protocol, as guest cycles exchanged per host second; and the port's
// share of a guest second while idle, as the event clock sees it (asked
// for its next event and stepped at every device step).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/time/clock.h"
#include "core/time/irq.h"
#include "input/cards/memcard.h"
#include "input/sio/sio.h"

namespace {

constexpr u32 SIO_DATA = 0x1F801040, SIO_CTRL = 0x1F80104A;
constexpr u32 BYTE_CYCLES = 1088, ACK_CYCLES = 170;

std::string card_dir(void) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "corvane-bench-sio";
    std::filesystem::create_directories(dir);
    return dir.string();
}

// One byte as a driver sends it: write, wait out the transfer, read the
// answer, wait out the ACK, acknowledge it. Returns the guest cycles spent.
u32 exchange_byte(u8 b) {
    sio_register_write(SIO_DATA, b);
    sio_advance_cycles(BYTE_CYCLES);
    benchmark::DoNotOptimize(sio_register_read(SIO_DATA));
    sio_advance_cycles(ACK_CYCLES);
    if (irq_stat & 0x80) {
        irq_stat &= ~0x80u;
        sio_register_write(SIO_CTRL, 0x1013);
    }
    return BYTE_CYCLES + ACK_CYCLES;
}

void BM_FullCardRead(benchmark::State& state) {
    sio_reset();
    load_memory_cards(card_dir().c_str(), nullptr);
    u64 cycles = 0;
    for (auto _ : state) {
        for (u32 sector = 0; sector < MEMCARD_SECTORS; ++sector) {
            sio_register_write(SIO_CTRL, 0x1003);
            const u8 head[] = {0x81, 0x52, 0, 0, (u8)(sector >> 8), (u8)sector, 0, 0, 0, 0};
            for (u8 b : head) cycles += exchange_byte(b);
            for (int i = 0; i < 128 + 2; ++i) cycles += exchange_byte(0);
            sio_register_write(SIO_CTRL, 0);
        }
    }
    state.counters["guest_cycles_per_s"] = benchmark::Counter((double)cycles, benchmark::Counter::kIsRate);
    state.counters["guest_s_per_read"] =
        benchmark::Counter((double)cycles / (double)state.iterations() / (double)CLOCK_CYCLES_PER_SECOND);
}
BENCHMARK(BM_FullCardRead)->Unit(benchmark::kMillisecond);

// A guest second of the clock's longest steps with the port idle: what the
// port adds to every device step. Compare the time with one guest second.
void BM_IdlePortGuestSecond(benchmark::State& state) {
    sio_reset();
    const u32 steps = (u32)(CLOCK_CYCLES_PER_SECOND / CLOCK_MAX_STEP) * 2;   // a VBlank splits some steps
    for (auto _ : state) {
        for (u32 i = 0; i < steps; ++i) {
            benchmark::DoNotOptimize(sio_cycles_to_next_event(0xFFFFFFFFu));
            sio_advance_cycles(CLOCK_MAX_STEP / 2);
        }
    }
    state.counters["share_of_guest_second"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IdlePortGuestSecond)->Unit(benchmark::kMicrosecond);

}  // namespace
