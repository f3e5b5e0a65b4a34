// LEAST FORM of the interpreter step, standing in until the interpreter
// lands: plain R3000A integer instructions with their delay slots, one
// cycle each, no load-delay window, no widescreen or precision hooks and no
// call hand-off. Everything else is refused through the abort record, which
// makes the dispatcher stop interpreting.
#include <cstring>

#include "core/cpu_context.h"
#include "core/cpu_timing.h"
#include "core/dispatch.h"
#include "core/exc.h"
#include "core/interp.h"
#include "core/scheduler.h"

// Executes one guest instruction per step against the CPU context. The primary opcode is decoded
// first, register-form and coprocessor 0 words go on to decoders of their own, and the result says
// whether execution falls through or continues at ctx->pc. Branches and jumps run their delay slot
// by re-entering the same decoder before they set ctx->pc. A refused word is noted in the shared
// abort record, which keeps the latest refusal and a running count.
InterpAbort interp_abort;
InterpDelayedLoad interp_delayed_load;

namespace {

enum StepKind { STEP_NEXT, STEP_TRANSFER, STEP_REFUSED };

u32 sext16(u32 v) { return (u32)(i32)(s16)(v & 0xFFFF); }

void refuse(u32 pc, u32 insn, const char* why) {
    interp_abort.aborted = 1;
    interp_abort.abort_count++;
    interp_abort.abort_pc = pc;
    interp_abort.abort_insn = insn;
    interp_abort.abort_reason = why;
}

// Delay-slot words come from the raw RAM view.
u32 raw_word(u32 address) {
    u32 p = address & 0x1FFFFFFFu;
    if (p < 0x800000) p &= ram_mask;
    else return 0;
    u32 w;
    std::memcpy(&w, ram + (p & ~3u), 4);
    return w;
}

// Covers register jumps (functions 8 and 9 under opcode 0) and primary opcodes 1 to 7. Refusing
// these in a slot keeps the recursion between transfer and execute one level deep.
bool is_transfer(u32 insn) {
    const u32 op = insn >> 26;
    if (op == 0) return (insn & 0x3F) == 8 || (insn & 0x3F) == 9;
    return (op >= 1 && op <= 7);
}

StepKind execute(CpuContext* ctx, u32 pc, u32 insn, bool in_delay_slot);

// Runs the delay slot, then the transfer.
StepKind transfer(CpuContext* ctx, u32 pc, u32 target, bool taken) {
    const u32 slot = raw_word(pc + 4);
    if (is_transfer(slot)) refuse(pc + 4, slot, "control-transfer in delay slot");
    else execute(ctx, pc + 4, slot, true);
    cpu_dispatch_count_instruction();
    ctx->pc = taken ? target : pc + 8;
    ctx->gpr[0] = 0;
    return STEP_TRANSFER;
}

StepKind special(CpuContext* ctx, u32 pc, u32 insn) {
    u32* r = ctx->gpr;
    const u32 rs = (insn >> 21) & 31, rt = (insn >> 16) & 31, rd = (insn >> 11) & 31, sa = (insn >> 6) & 31;
    switch (insn & 0x3F) {
    case 0x00: r[rd] = r[rt] << sa; break;
    case 0x02: r[rd] = r[rt] >> sa; break;
    case 0x03: r[rd] = (u32)((i32)r[rt] >> sa); break;
    case 0x04: r[rd] = r[rt] << (r[rs] & 31); break;
    case 0x06: r[rd] = r[rt] >> (r[rs] & 31); break;
    case 0x07: r[rd] = (u32)((i32)r[rt] >> (r[rs] & 31)); break;
    case 0x08: return transfer(ctx, pc, r[rs], true);
    case 0x09: {
        // Read before the link write, because rd and rs may be the same register.
        const u32 target = r[rs];
        if (rd) r[rd] = pc + 8;
        return transfer(ctx, pc, target, true);
    }
    case 0x0C:
        // The handler starts with ctx->pc at the syscall itself; a nonzero value afterwards is
        // where execution continues, while zero means carry on with the next instruction.
        ctx->pc = pc;
        exc_syscall(ctx, (insn >> 6) & 0xFFFFF);
        return ctx->pc ? STEP_TRANSFER : STEP_NEXT;
    case 0x0D: exc_break(ctx, (insn >> 6) & 0xFFFFF, pc);
    case 0x10: r[rd] = ctx->hi; break;
    case 0x11: ctx->hi = r[rs]; break;
    case 0x12: r[rd] = ctx->lo; break;
    case 0x13: ctx->lo = r[rs]; break;
    case 0x18: {
        const s64 p = (s64)(i32)r[rs] * (i32)r[rt];
        ctx->hi = (u32)((u64)p >> 32);
        ctx->lo = (u32)p;
        break;
    }
    case 0x19: {
        const u64 p = (u64)r[rs] * r[rt];
        ctx->hi = (u32)(p >> 32);
        ctx->lo = (u32)p;
        break;
    }
    case 0x1A: {
        const i32 n = (i32)r[rs], d = (i32)r[rt];
        // Division by zero gives fixed results instead of a host fault: -5 / 0 leaves lo = 1 and
        // hi = -5. The next case, 0x80000000 / -1, is also split off because its quotient does not
        // fit in i32.
        if (d == 0) { ctx->lo = n >= 0 ? 0xFFFFFFFFu : 1; ctx->hi = (u32)n; }
        else if ((u32)n == 0x80000000u && d == -1) { ctx->lo = 0x80000000u; ctx->hi = 0; }
        else { ctx->lo = (u32)(n / d); ctx->hi = (u32)(n % d); }
        break;
    }
    case 0x1B:
        if (r[rt] == 0) { ctx->lo = 0xFFFFFFFFu; ctx->hi = r[rs]; }
        else { ctx->lo = r[rs] / r[rt]; ctx->hi = r[rs] % r[rt]; }
        break;
    case 0x20: case 0x21: r[rd] = r[rs] + r[rt]; break;
    case 0x22: case 0x23: r[rd] = r[rs] - r[rt]; break;
    case 0x24: r[rd] = r[rs] & r[rt]; break;
    case 0x25: r[rd] = r[rs] | r[rt]; break;
    case 0x26: r[rd] = r[rs] ^ r[rt]; break;
    case 0x27: r[rd] = ~(r[rs] | r[rt]); break;
    case 0x2A: r[rd] = (i32)r[rs] < (i32)r[rt]; break;
    case 0x2B: r[rd] = r[rs] < r[rt]; break;
    default: break;   // unknown function codes do nothing
    }
    return STEP_NEXT;
}

StepKind cop0(CpuContext* ctx, u32 pc, u32 insn) {
    const u32 rs = (insn >> 21) & 31, rt = (insn >> 16) & 31, rd = (insn >> 11) & 31;
    if (rs == 0 || rs == 2) {
        ctx->gpr[rt] = ctx->cop0[rd];
    } else if (rs == 4 || rs == 6) {
        // Only the two software interrupt bits, 8 and 9, can be written in the cause register; the
        // rest keep their value.
        if (rd == COP0_CAUSE) ctx->cop0[rd] = (ctx->cop0[rd] & ~0x300u) | (ctx->gpr[rt] & 0x300u);
        else ctx->cop0[rd] = ctx->gpr[rt];
    } else if (rs == 0x10 && (insn & 0x3F) == 0x10) {
        u32& sr = ctx->cop0[COP0_STATUS];
        // Pops the mode stack: bits 2-5 move down to bits 0-3 while bits 4-5 stay. Low bits 110100
        // become 111101.
        sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        exc_note_rfe();
    } else {
        refuse(pc, insn, "COP0 op");
        return STEP_REFUSED;
    }
    return STEP_NEXT;
}

StepKind execute(CpuContext* ctx, u32 pc, u32 insn, bool in_delay_slot) {
    u32* r = ctx->gpr;
    const u32 op = insn >> 26, rs = (insn >> 21) & 31, rt = (insn >> 16) & 31;
    // Sign extension makes offsets work by wraparound: a branch at 0x80010000 with immediate
    // 0xFFFF adds 0xFFFFFFFC to pc + 4 and lands on itself.
    const u32 imm = sext16(insn), addr = r[rs] + imm;
    StepKind kind = STEP_NEXT;
    cpu_tu_add_and_flush_cycles(1);
    switch (op) {
    case 0x00: kind = special(ctx, pc, insn); break;
    case 0x01: {
        const bool ge = (rt & 1) != 0, link = (rt & 0x1E) == 0x10;
        if (rt != 0 && rt != 1 && rt != 16 && rt != 17) {
            refuse(pc, insn, "REGIMM rt");
            return STEP_REFUSED;
        }
        // Evaluated before the link write, so a test of register 31 sees its old value. The link
        // is written even when the branch is not taken.
        const bool taken = ge ? (i32)r[rs] >= 0 : (i32)r[rs] < 0;
        if (link) r[31] = pc + 8;
        kind = transfer(ctx, pc, pc + 4 + (imm << 2), taken);
        break;
    }
    case 0x02: case 0x03:
        if (op == 0x03) r[31] = pc + 8;
        kind = transfer(ctx, pc, ((pc + 4) & 0xF0000000u) | ((insn & 0x3FFFFFF) << 2), true);
        break;
    case 0x04: kind = transfer(ctx, pc, pc + 4 + (imm << 2), r[rs] == r[rt]); break;
    case 0x05: kind = transfer(ctx, pc, pc + 4 + (imm << 2), r[rs] != r[rt]); break;
    case 0x06: kind = transfer(ctx, pc, pc + 4 + (imm << 2), (i32)r[rs] <= 0); break;
    case 0x07: kind = transfer(ctx, pc, pc + 4 + (imm << 2), (i32)r[rs] > 0); break;
    case 0x08: case 0x09: r[rt] = r[rs] + imm; break;
    case 0x0A: r[rt] = (i32)r[rs] < (i32)imm; break;
    // The immediate is sign-extended but compared unsigned, so 0xFFFF stands for 0xFFFFFFFF.
    case 0x0B: r[rt] = r[rs] < imm; break;
    case 0x0C: r[rt] = r[rs] & (insn & 0xFFFF); break;
    case 0x0D: r[rt] = r[rs] | (insn & 0xFFFF); break;
    case 0x0E: r[rt] = r[rs] ^ (insn & 0xFFFF); break;
    case 0x0F: r[rt] = (insn & 0xFFFF) << 16; break;
    case 0x10: kind = cop0(ctx, pc, insn); break;
    case 0x20: r[rt] = (u32)(i32)(s8)ctx->read8(addr); break;
    case 0x21: r[rt] = (u32)(i32)(s16)ctx->read16(addr); break;
    case 0x23: r[rt] = ctx->read32(addr); break;
    case 0x24: r[rt] = ctx->read8(addr) & 0xFF; break;
    case 0x25: r[rt] = ctx->read16(addr) & 0xFFFF; break;
    // Recorded before the write, so whatever the write sets off already sees this pc.
    case 0x28: last_store_pc = pc; ctx->write8(addr, r[rt]); break;
    case 0x29: last_store_pc = pc; ctx->write16(addr, r[rt]); break;
    case 0x2B: last_store_pc = pc; ctx->write32(addr, r[rt]); break;
    default:
        refuse(pc, insn, "primary opcode");
        return STEP_REFUSED;
    }
    (void)in_delay_slot;
    // Handlers may write register 0 freely; clearing it here makes the next instruction read zero
    // again.
    r[0] = 0;
    return kind;
}

}  // namespace

// Returns 0 when the caller should go on at *next_pc, and 1 after a transfer or a refusal.
// *next_pc is pc + 4 in either case, so a transfer's destination must be taken from ctx->pc.
u32 cpu_interpret_step(CpuContext* ctx, u32 pc, u32 insn, u32* next_pc) {
    *next_pc = pc + 4;
    return execute(ctx, pc, insn, false) == STEP_NEXT ? 0 : 1;
}

void cpu_clear_interp_load_delay(void) { std::memset(&interp_delayed_load, 0, sizeof interp_delayed_load); }
