// Stand-in for the translated game module (hand-written in the translator's
// shape until the translator exists): a few functions in the game window,
// their index, entries and code ranges, and the lookups. Each function
// carries the guest code it stands for.
#include <array>

#include "core/game_lookup.h"
#include "core/precise_slice.h"
#include "generated/unit_support.h"

namespace {

// 0x80012000: addiu v0, v0, 1 / jr ra / nop
void g_80012000(CpuContext* ctx) {
    tu_enter(ctx);
    current_function_pc = 0x80012000;
    if (tu_slice(ctx, 0x80012000, 3)) return tu_leave();
    cpu_ifetch(ctx, 0x80012000);
    cpu_tu_issue(ctx, tu_bit(GPR_V0));
    ctx->gpr[GPR_V0] += 1;
    cpu_tu_issue(ctx, tu_bit(GPR_RA));
    cpu_tu_issue(ctx, 0);
    tu_leave_block(ctx, ctx->gpr[GPR_RA]);
    tu_leave();
}

// 0x80012100: addu s0, ra, zero / jal 0x80012000 / addiu a0, zero, 5
// 0x8001210C: addu v1, v0, a0 / jr s0 / nop             (return point)
void g_80012100(CpuContext* ctx) {
    constexpr u32 S0 = 16;
    const u32 resume = tu_enter(ctx);
    if (resume != 0x8001210C) {
        current_function_pc = 0x80012100;
        if (tu_slice(ctx, 0x80012100, 3)) return tu_leave();
        cpu_ifetch(ctx, 0x80012100);
        cpu_tu_issue(ctx, tu_bit(S0) | tu_bit(GPR_RA));
        ctx->gpr[S0] = ctx->gpr[GPR_RA];
        cpu_tu_issue(ctx, tu_bit(GPR_RA));
        ctx->gpr[GPR_RA] = 0x8001210C;
        cpu_tu_issue(ctx, tu_bit(GPR_A0));
        ctx->gpr[GPR_A0] = 5;
        tu_leave_block(ctx, 0x80012000);
        return tu_leave();
    }
    if (tu_slice(ctx, 0x8001210C, 3)) return tu_leave();
    cpu_ifetch(ctx, 0x8001210C);
    cpu_tu_issue(ctx, tu_bit(GPR_V1) | tu_bit(GPR_V0) | tu_bit(GPR_A0));
    ctx->gpr[GPR_V1] = ctx->gpr[GPR_V0] + ctx->gpr[GPR_A0];
    cpu_ifetch(ctx, 0x80012110);
    cpu_tu_issue(ctx, tu_bit(S0));
    cpu_tu_issue(ctx, 0);
    tu_leave_block(ctx, ctx->gpr[S0]);
    tu_leave();
}

// 0x80012204: addiu v0, v0, 4 / jr ra / nop
void g_80012204(CpuContext* ctx) {
    tu_enter(ctx);
    current_function_pc = 0x80012204;
    if (tu_slice(ctx, 0x80012204, 3)) return tu_leave();
    cpu_ifetch(ctx, 0x80012204);
    cpu_tu_issue(ctx, tu_bit(GPR_V0));
    ctx->gpr[GPR_V0] += 4;
    cpu_tu_issue(ctx, tu_bit(GPR_RA));
    cpu_tu_issue(ctx, 0);
    tu_leave_block(ctx, ctx->gpr[GPR_RA]);
    tu_leave();
}

// 0x80012200: addiu v0, v0, 2, falling through into 0x80012204.
void g_80012200(CpuContext* ctx) {
    tu_enter(ctx);
    current_function_pc = 0x80012200;
    if (tu_slice(ctx, 0x80012200, 1)) return tu_leave();
    cpu_ifetch(ctx, 0x80012200);
    cpu_tu_issue(ctx, tu_bit(GPR_V0));
    ctx->gpr[GPR_V0] += 2;
    cpu_tu_flush_cycles();
    if (cpu_game_entry_valid(0x80012204)) g_80012204(ctx);
    else ctx->pc = 0x80012204;
    tu_leave();
}

const CodeRange k_ranges[] = {
    {0x80012000, 12},
    {0x80012100, 24},
    {0x80012200, 4},
    {0x80012204, 12},
};

const GameEntry k_entries[] = {
    {0x80012000, 0, 0, 1, g_80012000},
    {0x80012100, 0, 1, 1, g_80012100},
    {0x8001210C, 0x8001210C, 1, 1, g_80012100},
    {0x80012200, 0, 2, 2, g_80012200},
    {0x80012204, 0, 3, 1, g_80012204},
};

constexpr std::array<u16, GAME_INDEX_WORDS> build_index(void) {
    constexpr u32 pcs[] = {0x80012000, 0x80012100, 0x8001210C, 0x80012200, 0x80012204};
    std::array<u16, GAME_INDEX_WORDS> index{};
    for (u32 i = 0; i < sizeof pcs / sizeof pcs[0]; ++i) index[(pcs[i] - GAME_CODE_START) / 4] = (u16)(i + 1);
    return index;
}
constexpr std::array<u16, GAME_INDEX_WORDS> k_index = build_index();

const GameModuleTables k_tables = {k_index.data(), k_entries, k_ranges};

struct MarkStaticCode {
    MarkStaticCode() { static_code_present = 1; }
} s_mark;

}  // namespace

extern "C" {
bool cpu_game_code_in_range(u32 pc) { return game_code_in_range(pc); }
bool cpu_game_entry_valid(u32 pc) { return game_entry_valid(k_tables, pc, false); }
bool cpu_game_entry_valid_native(u32 pc) { return game_entry_valid(k_tables, pc, true); }
bool cpu_game_is_entry(u32 pc) { return game_find_entry(k_tables, pc) != nullptr; }
int cpu_game_dispatch(CpuContext* ctx, u32 pc) { return game_dispatch(k_tables, ctx, pc); }
}
