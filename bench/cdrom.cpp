// CD-ROM drive costs: cdrom_advance with nothing to do, cdrom_advance while
// a double-speed read runs, and a whole 2 MB file read through ReadN and
// DMA channel 3 at double speed, in guest cycles per host second.
//
// Time is stepped the way the event clock steps it: to the nearest event of
// the drive or DMA, at most every 768 cycles (the SPU's sample events are
// that dense while the game has SPU interrupts on). A stand-in guest
// acknowledges every interrupt as it arrives and moves each data sector by
// DMA. The disc is a temporary raw image with 1,100 data sectors.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/abi/cpu_context.h"
#include "core/time/irq.h"
#include "core/bus/memory.h"
#include "devices/dma.h"
#include "disc_audio/disc/cd_sector.h"
#include "disc_audio/cdrom/cdrom.h"

namespace {

constexpr u32 PORT = 0x1F801800;
constexpr u32 LINE2 = 1u << IRQ_CDROM;
constexpr u32 DISC_SECTORS = 1100;
constexpr u32 FILE_SECTORS = 1024;   // 2 MiB of user data
constexpr u32 STEP_CAP = 768;
constexpr u32 DPCR = 0x1F8010F0, MADR3 = 0x1F8010B0, BCR3 = 0x1F8010B4, CHCR3 = 0x1F8010B8;

struct TempDisc {
    std::string dir, cue;
    TempDisc() {
        dir = (std::filesystem::temp_directory_path() / ("corvane-bench-cdrom-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(dir);
        const std::string bin = dir + "/disc.bin";
        std::FILE* f = std::fopen(bin.c_str(), "wb");
        if (!f) return;
        std::vector<u8> user(2048);
        u8 sector[2352];
        const u8 sub[4] = {0, 0, 8, 0};
        for (u32 lba = 0; lba < DISC_SECTORS; ++lba) {
            for (size_t i = 0; i < user.size(); ++i) user[i] = (u8)(lba + i);
            cd_sector_build_mode2_form1(sector, lba, sub, user.data());
            std::fwrite(sector, 1, sizeof sector, f);
        }
        std::fclose(f);
        cue = dir + "/disc.cue";
        std::FILE* c = std::fopen(cue.c_str(), "wb");
        if (!c) return;
        std::fputs("FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n", c);
        std::fclose(c);
    }
    ~TempDisc() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const TempDisc& disc() {
    static TempDisc d;
    return d;
}

void write(u32 port, u32 index, u8 value) {
    cdrom_write_register(PORT, index);
    cdrom_write_register(PORT + port, value);
}

u8 bcd(u32 v) { return (u8)((v / 10) * 16 + v % 10); }

// The stand-in guest: takes an interrupt, and for a data sector starts the
// DMA that moves it. Answers the interrupt number (0 when none).
u8 guest_take(u32* sectors_moved) {
    if (!(irq_stat & LINE2)) return 0;
    cdrom_write_register(PORT, 1);
    const u8 n = (u8)(cdrom_read_register(PORT + 3) & 7);
    cdrom_write_register(PORT + 3, 0x1F);
    irq_stat &= ~LINE2;
    if (n == 1) {
        write(3, 0, 0x80);
        dma_register_write_word(MADR3, 0x10000 + (*sectors_moved % 64) * 2048);
        dma_register_write_word(BCR3, 0x00010200);
        dma_register_write_word(CHCR3, 0x11000000);
        ++*sectors_moved;
    }
    return n;
}

void step(void) {
    const u32 next = std::min({cdrom_cycles_to_next_event(0xFFFFFFFFu), dma_cycles_to_next_event(), STEP_CAP});
    const u32 s = std::max(next, 1u);
    cycle_counter += s;
    cdrom_advance(s);
    dma_advance(s);
}

// Sends a command and steps until its first response has been taken.
void command(u8 cmd, std::initializer_list<u8> params) {
    for (u8 p : params) write(2, 0, p);
    write(1, 0, cmd);
    u32 unused = 0;
    while (guest_take(&unused) == 0) step();
}

void machine_reset(void) {
    mem_reset_with_blank_bios();
    irq_set_cause_ref(nullptr);
    irq_reset();
    dma_reset();
    cycle_counter = 0;
    cdrom_mount_disc(disc().cue.c_str());
    dma_register_write_word(DPCR, 0x0765C321);   // channel 3 enabled
}

void start_read(u32 lba) {
    const u32 a = lba + 150;
    command(0x02, {bcd(a / 4500), bcd(a % 4500 / 75), bcd(a % 75)});
    command(0x06, {});
}

void BM_AdvanceIdle(benchmark::State& state) {
    machine_reset();
    for (auto _ : state) {
        cycle_counter += STEP_CAP;
        cdrom_advance(STEP_CAP);
    }
    state.SetLabel("no command, no read, no audio");
}
BENCHMARK(BM_AdvanceIdle);

void BM_AdvanceReading(benchmark::State& state) {
    machine_reset();
    command(0x0E, {0x80});
    start_read(0);
    u32 moved = 0;
    const u64 start = cycle_counter;
    for (auto _ : state) {
        step();
        guest_take(&moved);
        if (moved >= FILE_SECTORS) {   // stay on the disc: start over
            state.PauseTiming();
            command(0x09, {});
            start_read(0);
            moved = 0;
            state.ResumeTiming();
        }
    }
    state.counters["guest_cycles"] = (double)(cycle_counter - start);
    state.SetLabel("double speed, each sector moved by DMA; includes DMA steps");
}
BENCHMARK(BM_AdvanceReading);

// The whole file per iteration: Setmode, Setloc, ReadN, 1,024 sectors by
// DMA, Pause. Reports the guest time it spans per host second and the
// share of a guest second's host time it costs.
void BM_ReadFile2MB(benchmark::State& state) {
    u64 guest_cycles = 0;
    for (auto _ : state) {
        machine_reset();
        command(0x0E, {0x80});
        start_read(0);
        u32 moved = 0;
        while (moved < FILE_SECTORS || dma_register_read(CHCR3) & (1u << 24)) {
            step();
            guest_take(&moved);
        }
        command(0x09, {});
        guest_cycles += cycle_counter;
    }
    state.counters["guest_cycles_per_host_s"] = benchmark::Counter((double)guest_cycles, benchmark::Counter::kIsRate);
    state.counters["host_share_of_guest_time"] =
        benchmark::Counter((double)guest_cycles / 33868800.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadFile2MB)->Unit(benchmark::kMillisecond);

}  // namespace
