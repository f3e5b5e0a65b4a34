// The built-in BIOS's boot: from the reset vector through the kernel set-up
// and the shell to the entry of a program whose first instruction stops
// the guest, handed over or read from a disc (a 1 MiB EXE named by
// SYSTEM.CNF, loaded through ISO9660 with the drive's loading controls at
// their defaults). Host time per boot, and the guest cycles it takes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/abi/cpu_context.h"
#include "core/boot/exe_image.h"
#include "core/time/irq.h"
#include "core/bus/memory.h"
#include "tools/exe_runner/bios_boot.h"
#include "tools/mkdisc/iso_writer.h"

namespace {

ExeImage stop_at_entry(void) {
    ExeImage exe;
    std::memcpy(exe.header, "PS-X EXE", 8);
    const u32 fields[][2] = {{EXE_OFF_ENTRY_PC, 0x80010000u}, {EXE_OFF_LOAD_ADDRESS, 0x80010000u},
                             {EXE_OFF_TEXT_SIZE, 2048u}};
    for (const auto& f : fields) std::memcpy(exe.header + f[0], &f[1], 4);
    exe.payload.assign(2048, 0);
    const u32 jr_zero = 0x00000008;
    std::memcpy(exe.payload.data(), &jr_zero, 4);
    exe.valid = 1;
    return exe;
}

void BM_BootToEntry(benchmark::State& state) {
    static CpuContext ctx;
    const std::string bios = std::string(CORVANE_BINARY_DIR) + "/bios/openbios.bin";
    const ExeImage exe = stop_at_entry();
    u64 cycles = 0;
    bool reached = true;
    for (auto _ : state) {
        state.PauseTiming();
        std::string error;
        if (!bios_boot_prepare(&ctx, bios, exe, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.ResumeTiming();
        const BiosBootResult r = bios_boot_run(&ctx, 0, nullptr);
        cycles = r.cycles;
        reached = reached && r.boot_point;
    }
    if (!reached) state.SkipWithError("the boot did not reach the entry");
    state.counters["guest_cycles"] = (double)cycles;
    state.counters["guest_ms"] = (double)cycles * 1000.0 / 33868800.0;
    mem_set_cop0_status_ref(nullptr);
    irq_set_cause_ref(nullptr);
}
BENCHMARK(BM_BootToEntry)->Unit(benchmark::kMillisecond);

// A disc holding SYSTEM.CNF and a 1 MiB EXE at 0x80010000 that stops at
// its entry; the cue sheet's path, or empty when it cannot be made.
std::string make_disc(void) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "corvane_bench_disc_boot";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir / "disc", ec);
    constexpr u32 TEXT = 1u << 20;
    std::string exe(2048 + TEXT, '\0');
    std::memcpy(exe.data(), "PS-X EXE", 8);
    const u32 fields[][2] = {{EXE_OFF_ENTRY_PC, 0x80010000u}, {EXE_OFF_LOAD_ADDRESS, 0x80010000u}, {EXE_OFF_TEXT_SIZE, TEXT}};
    for (const auto& f : fields) std::memcpy(exe.data() + f[0], &f[1], 4);
    for (u32 i = 8; i < TEXT; ++i) exe[2048 + i] = (char)(i * 13 + (i >> 11));
    const u32 jr_zero = 0x00000008;
    std::memcpy(exe.data() + 2048, &jr_zero, 4);
    std::memset(exe.data() + 2052, 0, 4);
    std::ofstream(dir / "disc" / "MAIN.EXE", std::ios::binary).write(exe.data(), (std::streamsize)exe.size());
    std::ofstream(dir / "disc" / "SYSTEM.CNF") << "BOOT = cdrom:\\MAIN.EXE;1\nTCB = 4\nEVENT = 10\nSTACK = 801FFF00\n";
    std::string error;
    std::FILE* bin = std::fopen((dir / "disc.bin").string().c_str(), "wb");
    const bool ok = bin && iso_write_track((dir / "disc").string(), IsoWriteOptions{}, bin, &error) > 0;
    if (bin) std::fclose(bin);
    if (!ok) return std::string();
    std::ofstream(dir / "disc.cue") << "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    return (dir / "disc.cue").string();
}

void BM_DiscBootTo1MiBEntry(benchmark::State& state) {
    static CpuContext ctx;
    const std::string bios = std::string(CORVANE_BINARY_DIR) + "/bios/openbios.bin";
    const std::string disc = make_disc();
    if (disc.empty()) {
        state.SkipWithError("the disc could not be made");
        return;
    }
    u64 cycles = 0;
    bool reached = true;
    for (auto _ : state) {
        state.PauseTiming();
        std::string error;
        if (!bios_boot_prepare_disc(&ctx, bios, disc, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.ResumeTiming();
        const BiosBootResult r = bios_boot_run(&ctx, 0, nullptr);
        cycles = r.cycles;
        reached = reached && r.boot_point && !r.cycle_limit;
    }
    if (!reached) state.SkipWithError("the boot did not reach the entry");
    state.counters["guest_cycles"] = (double)cycles;
    state.counters["guest_ms"] = (double)cycles * 1000.0 / 33868800.0;
    mem_set_cop0_status_ref(nullptr);
    irq_set_cause_ref(nullptr);
}
BENCHMARK(BM_DiscBootTo1MiBEntry)->Unit(benchmark::kMillisecond);

}  // namespace
