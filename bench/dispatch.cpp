// Dispatch hot paths: a BIOS table call through the loop (binary search of
// the sorted table plus the stop handling), a game-index dispatch through
// the general dispatch, and a safe-point poll with nothing pending.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/abi/bios_backend.h"
#include "core/abi/bios_loop.h"
#include "core/time/clock.h"
#include "core/bus/code_validity.h"
#include "core/exc/exc.h"
#include "core/time/irq.h"
#include "core/bus/memory.h"
#include "machine/machine.h"

namespace {

CpuContext s_ctx;

void reset_machine(void) {
    machine_install();
    clock_reset();
    irq_reset();
    mem_apply_ram_size();
    std::memset(&s_ctx, 0, sizeof s_ctx);
    s_ctx.pending_load_reg = s_ctx.last_load_reg = CPU_NO_REG;
    s_ctx.read32 = mem_read32;
    s_ctx.write32 = mem_write32;
    s_ctx.read16 = mem_read16;
    s_ctx.write16 = mem_write16;
    s_ctx.read8 = mem_read8;
    s_ctx.write8 = mem_write8;
    s_ctx.gpr[GPR_SP] = 0x801FFF00;
    backend_activate(&cpu_builtin_bios_backend);
    exc_reset();
    // The guest code the stand-in game function was translated from.
    const u32 code[] = {0x24420001, 0x03E00008, 0};
    std::memcpy(ram + 0x12000, code, sizeof code);
    mem_set_exe_image(0x11000, ram + 0x11000, 0x2000);
}

void BM_BiosTableCall(benchmark::State& state) {
    reset_machine();
    for (auto _ : state) {
        s_ctx.gpr[GPR_RA] = 0x80001234;
        cpu_bios_entry_until(&s_ctx, 0x500, 0x80001234);
        benchmark::DoNotOptimize(s_ctx.gpr[GPR_V0]);
    }
}
BENCHMARK(BM_BiosTableCall);

void BM_GameDispatch(benchmark::State& state) {
    reset_machine();
    for (auto _ : state) {
        s_ctx.gpr[GPR_RA] = 0x80001234;
        cpu_dispatch(&s_ctx, 0x80012000, 0);
        benchmark::DoNotOptimize(s_ctx.pc);
    }
}
BENCHMARK(BM_GameDispatch);

void BM_SafePointNothingPending(benchmark::State& state) {
    reset_machine();
    s_ctx.cop0[COP0_STATUS] = 0x401;
    for (auto _ : state) {
        exc_safe_point(&s_ctx, 0x80012000);
        benchmark::DoNotOptimize(s_ctx.pc);
    }
}
BENCHMARK(BM_SafePointNothingPending);

}  // namespace
