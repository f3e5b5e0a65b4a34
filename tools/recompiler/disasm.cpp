/*
 * Formats one decoded instruction as assembler text by grouping opcodes that share an operand
 * layout. The instruction's address matters to branches and jumps alone, whose targets print as
 * absolute addresses worked out by branch_target. Opcodes without a case reach the default, which
 * splits memory accesses from three-register arithmetic, so a new opcode with another layout needs
 * its own case.
 */
#include "tools/recompiler/disasm.h"

#include <fmt/format.h>

namespace recomp {
namespace {

// Indexed directly by the 5-bit register fields, so the order must stay the hardware numbering.
// Coprocessor registers print as $ and a number instead.
const char* const k_reg[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                               "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                               "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

}  // namespace

std::string disassemble(const Insn& d, u32 pc) {
    const char* n = op_name(d.op);
    const char *rs = k_reg[d.rs], *rt = k_reg[d.rt], *rd = k_reg[d.rd];
    // Offsets and arithmetic immediates print signed: 0xFFFFFFF8 comes out as -8. The logical
    // operations and lui print d.imm in hex.
    const i32 simm = (i32)d.imm;
    switch (d.op) {
    case Op::Sll: case Op::Srl: case Op::Sra: return fmt::format("{} {}, {}, {}", n, rd, rt, d.sa);
    case Op::Sllv: case Op::Srlv: case Op::Srav: return fmt::format("{} {}, {}, {}", n, rd, rt, rs);
    case Op::Jr: case Op::Mthi: case Op::Mtlo: return fmt::format("{} {}", n, rs);
    case Op::Jalr: return fmt::format("{} {}, {}", n, rd, rs);
    // The code is the 20 bits above the 6-bit function field: the word 0x0007000D gives 0x1C00.
    case Op::Syscall: case Op::Break: return fmt::format("{} 0x{:X}", n, (d.word >> 6) & 0xFFFFF);
    case Op::Mfhi: case Op::Mflo: return fmt::format("{} {}", n, rd);
    case Op::Mult: case Op::Multu: case Op::Div: case Op::Divu: return fmt::format("{} {}, {}", n, rs, rt);
    case Op::Bltz: case Op::Bgez: case Op::Bltzal: case Op::Bgezal: case Op::Blez: case Op::Bgtz:
        return fmt::format("{} {}, 0x{:08X}", n, rs, branch_target(d, pc));
    case Op::J: case Op::Jal: return fmt::format("{} 0x{:08X}", n, branch_target(d, pc));
    case Op::Beq: case Op::Bne: return fmt::format("{} {}, {}, 0x{:08X}", n, rs, rt, branch_target(d, pc));
    case Op::Addi: case Op::Addiu: case Op::Slti: case Op::Sltiu: return fmt::format("{} {}, {}, {}", n, rt, rs, simm);
    case Op::Andi: case Op::Ori: case Op::Xori: return fmt::format("{} {}, {}, 0x{:X}", n, rt, rs, d.imm);
    case Op::Lui: return fmt::format("{} {}, 0x{:X}", n, rt, d.imm);
    case Op::Mfc0: case Op::Mtc0: return fmt::format("{} {}, ${}", n, rt, d.rd);
    case Op::Mfc2: case Op::Cfc2: case Op::Mtc2: case Op::Ctc2: return fmt::format("{} {}, ${}", n, rt, d.rd);
    case Op::Cop2Cmd: return fmt::format("cop2 0x{:07X}", d.word & 0x1FFFFFF);
    case Op::Lwc2: case Op::Swc2: return fmt::format("{} ${}, {}({})", n, d.rt, simm, rs);
    case Op::Rfe: case Op::Invalid: return n;
    default:
        if (is_load(d) || is_store(d)) return fmt::format("{} {}, {}({})", n, rt, simm, rs);
        return fmt::format("{} {}, {}, {}", n, rd, rs, rt);
    }
}

}  // namespace recomp
