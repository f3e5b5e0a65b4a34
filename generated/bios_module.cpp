// Stand-in for the translated BIOS module (hand-written in the translator's
// shape until the translator exists). Each function carries the guest code
// it stands for; keys are normalised physical addresses.
#include "core/bios_backend.h"
#include "core/bios_loop.h"
#include "core/scheduler.h"
#include "generated/unit_support.h"

namespace {

// Kernel 0x500: addu v0, a0, a1 / jr ra / nop
void k_0500(CpuContext* ctx) {
    tu_enter(ctx);
    current_function_pc = 0x500;
    cpu_ifetch(ctx, 0x500);
    cpu_tu_issue(ctx, tu_bit(GPR_V0) | tu_bit(GPR_A0) | tu_bit(GPR_A1));
    ctx->gpr[GPR_V0] = ctx->gpr[GPR_A0] + ctx->gpr[GPR_A1];
    cpu_tu_issue(ctx, tu_bit(GPR_RA));
    cpu_tu_issue(ctx, 0);
    tu_leave_block(ctx, ctx->gpr[GPR_RA]);
    tu_leave();
}

// Kernel 0x540, change thread (frameless, a1 = the new block):
//   addiu v0, zero, 1 / addiu a0, zero, 3 / syscall / jr ra / nop
void k_0540(CpuContext* ctx) {
    tu_enter(ctx);
    current_function_pc = 0x540;
    cpu_ifetch(ctx, 0x540);
    cpu_tu_issue(ctx, tu_bit(GPR_V0));
    ctx->gpr[GPR_V0] = 1;
    cpu_tu_issue(ctx, tu_bit(GPR_A0));
    ctx->gpr[GPR_A0] = 3;
    cpu_tu_issue(ctx, 0);
    ctx->pc = 0x548;
    if (exc_syscall(ctx, ctx->gpr[GPR_A0])) return tu_leave();
    cpu_ifetch(ctx, 0x54C);
    cpu_tu_issue(ctx, tu_bit(GPR_RA));
    cpu_tu_issue(ctx, 0);
    tu_leave_block(ctx, ctx->gpr[GPR_RA]);
    tu_leave();
}

// Kernel 0x580, longjmp(buffer a0, value a1): the register-restoring jump
// that abandons an interrupt handler for a saved context.
//   lw ra, 0(a0) / lw sp, 4(a0) / lw s0, 8(a0) / or v0, a1, zero / jr ra / nop
void k_0580(CpuContext* ctx) {
    constexpr u32 S0 = 16;
    tu_enter(ctx);
    current_function_pc = 0x580;
    cpu_ifetch(ctx, 0x580);
    const u32 buf = ctx->gpr[GPR_A0];
    ctx->gpr[GPR_RA] = cpu_tu_load32(ctx, buf, GPR_RA, tu_bit(GPR_A0) | tu_bit(GPR_RA));
    ctx->gpr[GPR_SP] = cpu_tu_load32(ctx, buf + 4, GPR_SP, tu_bit(GPR_A0) | tu_bit(GPR_SP));
    ctx->gpr[S0] = cpu_tu_load32(ctx, buf + 8, S0, tu_bit(GPR_A0) | tu_bit(S0));
    cpu_ifetch(ctx, 0x590);
    cpu_tu_issue(ctx, tu_bit(GPR_V0) | tu_bit(GPR_A1));
    ctx->gpr[GPR_V0] = ctx->gpr[GPR_A1];
    cpu_tu_issue(ctx, tu_bit(GPR_RA));
    cpu_tu_issue(ctx, 0);
    tu_leave_block(ctx, ctx->gpr[GPR_RA]);
    exc_return_to_delivery();
    tu_leave();
}

// Kernel 0x600: calls t9 on a frame of its own, then jumps to t9 on the
// caller's frame.
//   0x600 addiu sp, sp, -16 / jalr t9 / nop
//   0x60C addiu sp, sp, 16 / jr t9 / nop        (return point)
void k_0600(CpuContext* ctx) {
    constexpr u32 T9 = 25;
    const u32 resume = tu_enter(ctx);
    current_function_pc = 0x600;
    if (resume != 0x60C) {
        cpu_ifetch(ctx, 0x600);
        cpu_tu_issue(ctx, tu_bit(GPR_SP));
        ctx->gpr[GPR_SP] -= 16;
        cpu_tu_issue(ctx, tu_bit(T9) | tu_bit(GPR_RA));
        ctx->gpr[GPR_RA] = 0x60C;
        cpu_tu_issue(ctx, 0);
        tu_leave_block(ctx, ctx->gpr[T9]);
        return tu_leave();
    }
    cpu_ifetch(ctx, 0x60C);
    cpu_tu_issue(ctx, tu_bit(GPR_SP));
    ctx->gpr[GPR_SP] += 16;
    cpu_ifetch(ctx, 0x610);
    cpu_tu_issue(ctx, tu_bit(T9));
    cpu_tu_issue(ctx, 0);
    tu_leave_block(ctx, ctx->gpr[T9]);
    tu_leave();
}

void k_060C_resume(CpuContext* ctx) {
    ctx->pc = 0x60C;
    k_0600(ctx);
}

// ROM 0xBFC00100: jr ra / nop (uncached: every instruction is fetched)
void r_1FC00100(CpuContext* ctx) {
    tu_enter(ctx);
    current_function_pc = 0x1FC00100;
    cpu_ifetch(ctx, 0xBFC00100);
    cpu_tu_issue(ctx, tu_bit(GPR_RA));
    cpu_ifetch(ctx, 0xBFC00104);
    cpu_tu_issue(ctx, 0);
    tu_leave_block(ctx, ctx->gpr[GPR_RA]);
    tu_leave();
}

// ROM 0xBFC00180, the exception entry while BEV is set: it reports
// nothing yet and stops the guest (leaves with pc 0).
void r_1FC00180(CpuContext* ctx) {
    tu_enter(ctx);
    current_function_pc = 0x1FC00180;
    cpu_ifetch(ctx, 0xBFC00180);
    cpu_tu_issue(ctx, 0);
    tu_leave_block(ctx, 0);
    tu_leave();
}

// ROM 0xBFC00300 was a branch target the translator did not translate.
void r_1FC00300_missing(CpuContext* ctx) { cpu_dispatch_miss(ctx, 0xBFC00300, 0x1FC00300); }

// Shell 0x80030000: addiu v0, zero, 0 / jr ra / nop
void s_1FC0A500(CpuContext* ctx) {
    tu_enter(ctx);
    current_function_pc = 0x1FC0A500;
    cpu_ifetch(ctx, 0x80030000);
    cpu_tu_issue(ctx, tu_bit(GPR_V0));
    ctx->gpr[GPR_V0] = 0;
    cpu_tu_issue(ctx, tu_bit(GPR_RA));
    cpu_tu_issue(ctx, 0);
    tu_leave_block(ctx, ctx->gpr[GPR_RA]);
    tu_leave();
}

const BiosDispatchEntry k_table[] = {
    {0x00000500, 0, k_0500},
    {0x00000540, 0, k_0540},
    {0x00000580, 0, k_0580},
    {0x00000600, 0, k_0600},
    {0x0000060C, 0, k_060C_resume},
    {0x1FC00100, 0, r_1FC00100},
    {0x1FC00180, 0, r_1FC00180},
    {0x1FC00300, 0, r_1FC00300_missing},
    {0x1FC0A500, 0, s_1FC0A500},
};
constexpr u32 k_table_count = sizeof k_table / sizeof k_table[0];

const BiosFunctionRange k_function_ranges[] = {
    {0x500, 0x500, 0x50C},
    {0x540, 0x540, 0x554},
    {0x580, 0x580, 0x598},
    {0x600, 0x600, 0x618},
    {0x60C, 0x600, 0x618},
};

// The kernel code the BIOS patches after copying it.
const BiosPatchRange k_patch_ranges[] = {
    {0x27B4, 0x27E4},
    {0x281C, 0x282C},
    {0x357C, 0x358C},
};

// The image this module stands for: 512 KiB of zero bytes.
const BiosBackendInfo k_info = {
    0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0x75660AACu, 0,
    "07854d2fef297a06ba81685e660c332de36d5d18d546927d30daad6d7fda1541", "OPENBIOS", 1,
};

struct MarkStaticCode {
    MarkStaticCode() { static_code_present = 1; }
} s_mark;

}  // namespace

extern "C" {
void cpu_bios_dispatch_loop(CpuContext* ctx, u32 pc, u32 stop) { bios_loop::run(ctx, pc, stop, k_table, k_table_count); }
void cpu_bios_entry(CpuContext* ctx, u32 pc) { cpu_bios_dispatch_loop(ctx, pc, 0); }
void cpu_bios_entry_until(CpuContext* ctx, u32 pc, u32 stop) { cpu_bios_dispatch_loop(ctx, pc, stop); }

const BiosBackend cpu_builtin_bios_backend = {
    &k_info,
    cpu_bios_entry,
    cpu_bios_entry_until,
    k_function_ranges,
    sizeof k_function_ranges / sizeof k_function_ranges[0],
    k_patch_ranges,
    sizeof k_patch_ranges / sizeof k_patch_ranges[0],
};
}
