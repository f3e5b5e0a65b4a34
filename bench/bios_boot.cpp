// The built-in BIOS's boot: from the reset vector through the kernel set-up
// and the shell to the entry of a handed-over EXE, whose first instruction
// stops the guest. Host time per boot, and the guest cycles it takes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "core/abi/cpu_context.h"
#include "core/boot/exe_image.h"
#include "core/time/irq.h"
#include "core/bus/memory.h"
#include "tools/exe_runner/bios_boot.h"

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

}  // namespace
