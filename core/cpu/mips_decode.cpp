/*
 * Decoding starts in decode(), which copies the raw fields out of the word and passes the record
 * to one of five group decoders picked by the primary opcode. A group decoder fills in the
 * operation, the control-flow kind and the general-register masks, or leaves the operation Invalid
 * and gives a reason. decode() then cleans the masks and adds the touch mask. The queries below it
 * work from the finished record alone, and some depend on the order of the Op enumerators. Nothing
 * is kept between calls.
 */
#include "core/cpu/mips_decode.h"

namespace mips {
namespace {

inline u32 bit(u32 r) { return 1u << r; }

// The local rs, rt and rd are one-bit masks, not register numbers. Flow keeps its Next default
// unless a case sets it.
void decode_special(Insn& d, u32 word) {
    const u32 rs = bit(d.rs), rt = bit(d.rt), rd = bit(d.rd);
    switch (word & 0x3F) {
    case 0x00: d.op = Op::Sll; d.reads = rt; d.writes = rd; break;
    case 0x02: d.op = Op::Srl; d.reads = rt; d.writes = rd; break;
    case 0x03: d.op = Op::Sra; d.reads = rt; d.writes = rd; break;
    case 0x04: d.op = Op::Sllv; d.reads = rs | rt; d.writes = rd; break;
    case 0x06: d.op = Op::Srlv; d.reads = rs | rt; d.writes = rd; break;
    case 0x07: d.op = Op::Srav; d.reads = rs | rt; d.writes = rd; break;
    case 0x08: d.op = Op::Jr; d.flow = Flow::JumpReg; d.reads = rs; break;
    // The link register is whatever rd names, unlike jal, which is fixed to r31.
    case 0x09: d.op = Op::Jalr; d.flow = Flow::CallReg; d.reads = rs; d.writes = rd; break;
    case 0x0C: d.op = Op::Syscall; break;
    case 0x0D: d.op = Op::Break; d.flow = Flow::Trap; break;
    // HI and LO have no bit in the masks, so mfhi and mflo show no source and mult and div show no
    // destination. Code that reorders instructions by these masks alone would miss that
    // dependency.
    case 0x10: d.op = Op::Mfhi; d.writes = rd; break;
    case 0x11: d.op = Op::Mthi; d.reads = rs; break;
    case 0x12: d.op = Op::Mflo; d.writes = rd; break;
    case 0x13: d.op = Op::Mtlo; d.reads = rs; break;
    case 0x18: d.op = Op::Mult; d.reads = rs | rt; break;
    case 0x19: d.op = Op::Multu; d.reads = rs | rt; break;
    case 0x1A: d.op = Op::Div; d.reads = rs | rt; break;
    case 0x1B: d.op = Op::Divu; d.reads = rs | rt; break;
    case 0x20: d.op = Op::Add; d.reads = rs | rt; d.writes = rd; break;
    // Example: 0x00851021 has rs 4, rt 5 and rd 2, so reads becomes 0x30 and writes 0x4.
    case 0x21: d.op = Op::Addu; d.reads = rs | rt; d.writes = rd; break;
    case 0x22: d.op = Op::Sub; d.reads = rs | rt; d.writes = rd; break;
    case 0x23: d.op = Op::Subu; d.reads = rs | rt; d.writes = rd; break;
    case 0x24: d.op = Op::And; d.reads = rs | rt; d.writes = rd; break;
    case 0x25: d.op = Op::Or; d.reads = rs | rt; d.writes = rd; break;
    case 0x26: d.op = Op::Xor; d.reads = rs | rt; d.writes = rd; break;
    case 0x27: d.op = Op::Nor; d.reads = rs | rt; d.writes = rd; break;
    case 0x2A: d.op = Op::Slt; d.reads = rs | rt; d.writes = rd; break;
    case 0x2B: d.op = Op::Sltu; d.reads = rs | rt; d.writes = rd; break;
    default: d.invalid_reason = "unknown SPECIAL function"; break;
    }
}

// Here rt selects the operation and is not a register, so it stays out of the masks.
void decode_regimm(Insn& d) {
    switch (d.rt) {
    case 0: d.op = Op::Bltz; d.flow = Flow::Branch; break;
    case 1: d.op = Op::Bgez; d.flow = Flow::Branch; break;
    // The linking forms are classed as Call although they are conditional, so a Call does not
    // imply that control leaves; branch_always() tells for bgezal.
    case 16: d.op = Op::Bltzal; d.flow = Flow::Call; d.writes = bit(31); break;
    case 17: d.op = Op::Bgezal; d.flow = Flow::Call; d.writes = bit(31); break;
    default: d.invalid_reason = "unknown REGIMM rt"; return;
    }
    d.reads = bit(d.rs);
}

// The rs field selects the kind of operation, and rt is the general register on either side of a
// move.
void decode_cop0(Insn& d, u32 word) {
    switch (d.rs) {
    case 0:
    case 2: d.op = Op::Mfc0; d.writes = bit(d.rt); return;   // MFC0, CFC0
    case 4:
    case 6: d.op = Op::Mtc0; d.reads = bit(d.rt); return;    // MTC0, CTC0
    // Only the low six bits are compared: 0x42000010 decodes as rfe, and other values there break
    // out to the shared invalid_reason.
    case 0x10:
        if ((word & 0x3F) == 0x10) {
            d.op = Op::Rfe;
            return;
        }
        break;
    default: break;
    }
    d.invalid_reason = "unknown COP0 operation";
}

void decode_cop2(Insn& d) {
    switch (d.rs) {
    case 0: d.op = Op::Mfc2; d.writes = bit(d.rt); return;
    case 2: d.op = Op::Cfc2; d.writes = bit(d.rt); return;
    case 4: d.op = Op::Mtc2; d.reads = bit(d.rt); return;
    case 6: d.op = Op::Ctc2; d.reads = bit(d.rt); return;
    default:
        // The top bit of the five-bit rs field marks a coprocessor command. Its details stay in
        // d.word, and no general register is involved.
        if (d.rs >= 0x10) {
            d.op = Op::Cop2Cmd;
            return;
        }
        d.invalid_reason = "unknown COP2 operation";
    }
}

void decode_primary(Insn& d, u32 op) {
    const u32 rs = bit(d.rs), rt = bit(d.rt);
    switch (op) {
    case 0x02: d.op = Op::J; d.flow = Flow::Jump; break;
    case 0x03: d.op = Op::Jal; d.flow = Flow::Call; d.writes = bit(31); break;
    case 0x04: d.op = Op::Beq; d.flow = Flow::Branch; d.reads = rs | rt; break;
    case 0x05: d.op = Op::Bne; d.flow = Flow::Branch; d.reads = rs | rt; break;
    case 0x06: d.op = Op::Blez; d.flow = Flow::Branch; d.reads = rs; break;
    case 0x07: d.op = Op::Bgtz; d.flow = Flow::Branch; d.reads = rs; break;
    case 0x08: d.op = Op::Addi; d.reads = rs; d.writes = rt; break;
    case 0x09: d.op = Op::Addiu; d.reads = rs; d.writes = rt; break;
    case 0x0A: d.op = Op::Slti; d.reads = rs; d.writes = rt; break;
    // The immediate stays sign-extended although the comparison is unsigned: 0xFFFF compares as
    // 0xFFFFFFFF.
    case 0x0B: d.op = Op::Sltiu; d.reads = rs; d.writes = rt; break;
    // decode() has already sign-extended the immediate; the logical operations need it
    // zero-extended, so 0xFFFF8000 goes back to 0x8000.
    case 0x0C: d.op = Op::Andi; d.reads = rs; d.writes = rt; d.imm &= 0xFFFF; break;
    case 0x0D: d.op = Op::Ori; d.reads = rs; d.writes = rt; d.imm &= 0xFFFF; break;
    case 0x0E: d.op = Op::Xori; d.reads = rs; d.writes = rt; d.imm &= 0xFFFF; break;
    case 0x0F: d.op = Op::Lui; d.writes = rt; d.imm &= 0xFFFF; break;
    case 0x20: d.op = Op::Lb; d.reads = rs; d.writes = rt; break;
    case 0x21: d.op = Op::Lh; d.reads = rs; d.writes = rt; break;
    // An unaligned load replaces just part of rt, so the old value of rt is an input too; the same
    // holds for lwr.
    case 0x22: d.op = Op::Lwl; d.reads = rs | rt; d.writes = rt; break;
    case 0x23: d.op = Op::Lw; d.reads = rs; d.writes = rt; break;
    case 0x24: d.op = Op::Lbu; d.reads = rs; d.writes = rt; break;
    case 0x25: d.op = Op::Lhu; d.reads = rs; d.writes = rt; break;
    case 0x26: d.op = Op::Lwr; d.reads = rs | rt; d.writes = rt; break;
    case 0x28: d.op = Op::Sb; d.reads = rs | rt; break;
    case 0x29: d.op = Op::Sh; d.reads = rs | rt; break;
    case 0x2A: d.op = Op::Swl; d.reads = rs | rt; break;
    case 0x2B: d.op = Op::Sw; d.reads = rs | rt; break;
    case 0x2E: d.op = Op::Swr; d.reads = rs | rt; break;
    // For lwc2 and swc2, rt numbers a COP2 register, so the masks hold the base register alone.
    case 0x32: d.op = Op::Lwc2; d.reads = rs; break;
    case 0x3A: d.op = Op::Swc2; d.reads = rs; break;
    default: d.invalid_reason = "opcode the console's CPU lacks"; break;
    }
}

}  // namespace

// The operation starts as Invalid, and that is how a failed group decoder is recognised
// afterwards. An invalid word comes back with empty masks and Next flow, but keeps its fields and
// invalid_reason.
Insn decode(u32 word) {
    Insn d;
    d.word = word;
    d.rs = (u8)rs(word);
    d.rt = (u8)rt(word);
    d.rd = (u8)rd(word);
    d.sa = (u8)sa(word);
    d.imm = imm_signed(word);
    const u32 op = opcode(word);
    switch (op) {
    case 0x00: decode_special(d, word); break;
    case 0x01: decode_regimm(d); break;
    case 0x10: decode_cop0(d, word); break;
    case 0x12: decode_cop2(d); break;
    default: decode_primary(d, op); break;
    }
    if (d.op == Op::Invalid) {
        d.flow = Flow::Next;
        d.reads = d.writes = d.touch = 0;
        return d;
    }
    // r0 reads as zero and ignores writes, so it carries no dependency. The word 0, sll r0, r0, 0,
    // ends with both masks empty.
    d.reads &= ~1u;
    d.writes &= ~1u;
    d.touch = touch_mask(word);
    return d;
}

// The last call takes a raw word and so picks the overload for u32, not this function again. J and
// Jal are split off because their target is encoded differently from a branch offset.
u32 branch_target(const Insn& insn, u32 pc) {
    if (insn.op == Op::J || insn.op == Op::Jal) return jump_target(insn.word, pc);
    return branch_target(insn.word, pc);
}

// Works from register numbers alone: a register equals itself, and r0 is both >= 0 and <= 0. False
// means "not known to be taken", not "never taken".
bool branch_always(const Insn& insn) {
    switch (insn.op) {
    case Op::Beq: return insn.rs == insn.rt;
    case Op::Bgez:
    case Op::Blez:
    case Op::Bgezal: return insn.rs == 0;
    default: return false;
    }
}

bool has_delay_slot(const Insn& insn) {
    return insn.flow == Flow::Branch || insn.flow == Flow::Jump || insn.flow == Flow::Call ||
           insn.flow == Flow::JumpReg || insn.flow == Flow::CallReg;
}

// The range tests here and in is_store() need Lb..Lwr and Sb..Swr to stay contiguous in Op. Lwc2
// and Swc2 come after Swr and so count as neither.
bool is_load(const Insn& insn) { return insn.op >= Op::Lb && insn.op <= Op::Lwr; }
bool is_store(const Insn& insn) { return insn.op >= Op::Sb && insn.op <= Op::Swr; }
bool loads_gpr(const Insn& insn) { return is_load(insn) && insn.rt != 0; }

const char* op_name(Op op) {
    // Indexed by the numeric value of Op, so the names must follow the enumerators' order. The
    // assertion below checks the number of names, not their order.
    static const char* const names[] = {
        "invalid", "sll", "srl", "sra", "sllv", "srlv", "srav", "jr", "jalr", "syscall", "break",
        "mfhi", "mthi", "mflo", "mtlo", "mult", "multu", "div", "divu",
        "add", "addu", "sub", "subu", "and", "or", "xor", "nor", "slt", "sltu",
        "bltz", "bgez", "bltzal", "bgezal",
        "j", "jal", "beq", "bne", "blez", "bgtz",
        "addi", "addiu", "slti", "sltiu", "andi", "ori", "xori", "lui",
        "mfc0", "mtc0", "rfe", "mfc2", "cfc2", "mtc2", "ctc2", "cop2",
        "lb", "lh", "lwl", "lw", "lbu", "lhu", "lwr",
        "sb", "sh", "swl", "sw", "swr", "lwc2", "swc2",
    };
    static_assert(sizeof names / sizeof names[0] == (u32)Op::Swc2 + 1);
    return names[(u32)op];
}

}  // namespace mips
