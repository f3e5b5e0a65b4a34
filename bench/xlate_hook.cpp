// The translation redirect on the path of every guest call: the hook with
// translation off (aim: 5 ns) and with applying on and nothing to
// translate (aim: 50 ns), both for argument registers that hold no string
// and for one that points at text the tables do not know. An empty call is
// timed beside them for the ratio.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "mod_runtime/translations/xlate.h"
#include "mod_runtime/translations/xlate_files.h"
#include "mod_runtime/translations/xlate_internal.h"

namespace {

constexpr u32 k_text = 0x80020000;

void setup(bool apply) {
    static bool done = false;
    if (!done) {
        done = true;
        mem_reset_with_blank_bios();
        std::memcpy(ram + (k_text & ram_mask), "FRAME 1234", 11);
        // A table of the size a translation pack has, none of it matching.
        XlateState& s = xlate_state();
        for (u32 i = 0; i < 2000; ++i) {
            const u8 src[4] = {0x82, (u8)(0x60 + i % 26), 0x82, (u8)(0x60 + i / 26)};
            s.entries[xlate_text_key(src, sizeof src)] = XlateEntry{"text", XlateTerminator::nul};
        }
    }
    xlate_state().apply = apply;
}

CpuContext context(u32 a0, u32 a1, u32 a2, u32 a3) {
    CpuContext ctx{};
    ctx.gpr[GPR_A0] = a0;
    ctx.gpr[GPR_A1] = a1;
    ctx.gpr[GPR_A2] = a2;
    ctx.gpr[GPR_A3] = a3;
    ctx.gpr[GPR_SP] = 0x801FFF00;
    return ctx;
}

__attribute__((noinline)) void empty_function(CpuContext* ctx, u32 pc) { asm volatile("" ::"r"(ctx), "r"(pc)); }
void BM_BaselineEmptyCall(benchmark::State& state) {
    CpuContext ctx = context(0, 0, 0, 0);
    for (auto _ : state) empty_function(&ctx, 0x80010000);
}
BENCHMARK(BM_BaselineEmptyCall);

void BM_HookTranslationOff(benchmark::State& state) {
    setup(false);
    CpuContext ctx = context(3, 0x80020000, 0x1F801810, 0);
    void (*volatile hook)(CpuContext*, u32) = xlate_hook_function_entry;
    for (auto _ : state) hook(&ctx, 0x80010000);
}
BENCHMARK(BM_HookTranslationOff);

// Counts, an address past RAM, a pointer at a zero word, an I/O port.
void BM_HookApplyingNoString(benchmark::State& state) {
    setup(true);
    CpuContext ctx = context(3, 0xFFFFFFFF, k_text + 64, 0x1F801810);
    void (*volatile hook)(CpuContext*, u32) = xlate_hook_function_entry;
    for (auto _ : state) hook(&ctx, 0x80010000);
}
BENCHMARK(BM_HookApplyingNoString);

// One register at a 10-character string the tables lack.
void BM_HookApplyingUnknownText(benchmark::State& state) {
    setup(true);
    CpuContext ctx = context(8, 2, k_text, 0x80C0FF);
    void (*volatile hook)(CpuContext*, u32) = xlate_hook_function_entry;
    for (auto _ : state) hook(&ctx, 0x80010000);
    if (ctx.gpr[GPR_A2] != k_text) state.SkipWithError("the string was redirected");
}
BENCHMARK(BM_HookApplyingUnknownText);

}  // namespace
