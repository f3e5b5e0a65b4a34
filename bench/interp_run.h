// Small guest programs for the interpreter benchmarks: instruction
// encoders, a PS-X EXE of a few words at BENCH_LOAD started on a bare
// machine, and the interpreter's step loop as the benchmarks time it (a
// million steps from *pc, following taken exceptions and jumps to ctx->pc).
#pragma once
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/abi/cpu_context.h"
#include "core/boot/bare_run.h"
#include "core/boot/exe_image.h"
#include "core/cpu/interp.h"
#include "core/dispatch/dispatch.h"
#include "machine/machine.h"

constexpr u32 BENCH_LOAD = 0x80100000;   // load address and entry of the programs
constexpr int BENCH_INTERP_STEPS = 1000000;

constexpr u32 r_type(u32 fn, u32 rs, u32 rt, u32 rd, u32 sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
constexpr u32 i_type(u32 op, u32 rs, u32 rt, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF); }

// An EXE whose 2 KiB of text begin with `code` (entry at its start).
inline ExeImage bench_make_exe(const std::vector<u32>& code) {
    std::vector<u8> file(EXE_HEADER_SIZE + 2048, 0);
    std::memcpy(file.data(), "PS-X EXE", 8);
    auto put = [&](u32 off, u32 v) { std::memcpy(&file[off], &v, 4); };
    put(EXE_OFF_ENTRY_PC, BENCH_LOAD);
    put(EXE_OFF_LOAD_ADDRESS, BENCH_LOAD);
    put(EXE_OFF_TEXT_SIZE, 2048);
    std::memcpy(&file[EXE_HEADER_SIZE], code.data(), code.size() * 4);
    std::string error;
    return exe_parse_buffer(file, &error);
}

// A bare machine with `code` in RAM and the registers the EXE starts with.
// False when the image could not be made.
inline bool bench_start_bare(CpuContext* ctx, const std::vector<u32>& code) {
    const ExeImage image = bench_make_exe(code);
    if (!image.valid) return false;
    bare_machine_reset(ctx, nullptr);
    std::string error;
    exe_copy_into_ram(image, &error);
    exe_set_start_registers(ctx, image);
    return true;
}

inline void bench_interpret_steps(CpuContext* ctx, u32* pc) {
    u32 at = *pc;
    for (int i = 0; i < BENCH_INTERP_STEPS; ++i) {
        u32 next;
        const u32 r = cpu_interpret_step(ctx, at, cpu_fetch_word(at), &next);
        at = r ? ctx->pc : next;
    }
    *pc = at;
}

// The step loop from the context's PC in every iteration; items are guest
// instructions.
inline void bench_step_iterations(benchmark::State& state, CpuContext* ctx) {
    u32 pc = ctx->pc;
    u64 instructions = 0;
    for (auto _ : state) {
        bench_interpret_steps(ctx, &pc);
        instructions += BENCH_INTERP_STEPS;
    }
    state.SetItemsProcessed((int64_t)instructions);
}
