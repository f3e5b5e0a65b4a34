// The idle skip on a game's frame loop at rest: the guest fixture whose
// VBlank handler raises a flag that the program waits for, run bare for 600
// frames with the skip off and on in the same run. Compare the two times
// (the aim: ten times faster with the skip). Items are frames.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "core/abi/cpu_context.h"
#include "core/boot/bare_run.h"
#include "core/boot/exe_image.h"
#include "core/bus/memory.h"
#include "core/dispatch/dispatch.h"
#include "core/exc/exc.h"
#include "core/time/clock.h"
#include "core/time/idle_skip.h"
#include "machine/machine.h"

namespace {

constexpr u32 FRAMES_PER_WAIT = 300;   // the fixture waits twice this many frames
constexpr u32 RESULTS = 0x180000;      // guest/tests/fixture.h

u32 ram_word(u32 physical) {
    u32 v;
    std::memcpy(&v, mem_get_ram() + physical, 4);
    return v;
}

void BM_VBlankWait600Frames(benchmark::State& state) {
    const bool skip = state.range(0) != 0;
    std::string error;
    const ExeImage image = exe_load_file(VBLANK_WAIT_EXE, &error);
    if (!image.valid) {
        state.SkipWithError(("the fixture " VBLANK_WAIT_EXE ": " + error).c_str());
        return;
    }
    static CpuContext ctx;
    u64 instructions = 0, skips = 0, cycles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bare_machine_reset(&ctx, nullptr);
        clock_idle_skip_reset(0);
        clock_set_idle_skip(skip);
        exc_reread_settings();
        exe_copy_into_ram(image, &error);
        exe_set_start_registers(&ctx, image);
        ctx.gpr[GPR_A0] = FRAMES_PER_WAIT;
        const u64 instructions_before = cpu_dispatch_instruction_count();
        const u64 skips_before = clock_idle_skip_stats().skips;
        state.ResumeTiming();

        BareRunLimits limits;
        limits.until_loop = true;
        const BareRunResult r = bare_run(&ctx, limits);

        state.PauseTiming();
        // The results: one countdown per counted wait, then the frames.
        if (r.stop != BARE_STOP_LOOP || ram_word(RESULTS + 4 * FRAMES_PER_WAIT) != 2 * FRAMES_PER_WAIT) {
            state.SkipWithError("the fixture did not wait for its 600 frames");
            return;
        }
        instructions += cpu_dispatch_instruction_count() - instructions_before;
        skips += clock_idle_skip_stats().skips - skips_before;
        cycles += r.cycles;
        state.ResumeTiming();
    }
    const double runs = (double)state.iterations();
    state.SetItemsProcessed((int64_t)state.iterations() * 2 * FRAMES_PER_WAIT);
    state.counters["guest_instructions"] = (double)instructions / runs;
    state.counters["idle_skips"] = (double)skips / runs;
    state.counters["guest_cycles"] = (double)cycles / runs;
    clock_set_idle_skip(false);
}

}  // namespace

BENCHMARK(BM_VBlankWait600Frames)->ArgName("skip")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
