// MIPS R3000A instruction decoding for the translator and the tools: one
// word becomes an operation with its fields, its control-flow kind and the
// register sets it reads, writes and touches (the issue step's mask, from
// core/cpu/mips.h).
#pragma once
#include "core/cpu/mips.h"
#include "platform/types.h"

namespace mips {

enum class Op : u8 {
    Invalid,
    // SPECIAL
    Sll, Srl, Sra, Sllv, Srlv, Srav, Jr, Jalr, Syscall, Break,
    Mfhi, Mthi, Mflo, Mtlo, Mult, Multu, Div, Divu,
    Add, Addu, Sub, Subu, And, Or, Xor, Nor, Slt, Sltu,
    // REGIMM
    Bltz, Bgez, Bltzal, Bgezal,
    // primary
    J, Jal, Beq, Bne, Blez, Bgtz,
    Addi, Addiu, Slti, Sltiu, Andi, Ori, Xori, Lui,
    Mfc0, Mtc0, Rfe,
    Mfc2, Cfc2, Mtc2, Ctc2, Cop2Cmd,
    Lb, Lh, Lwl, Lw, Lbu, Lhu, Lwr,
    Sb, Sh, Swl, Sw, Swr,
    Lwc2, Swc2,
};

// How an instruction affects control flow.
enum class Flow : u8 {
    Next,      // runs on to pc + 4
    Branch,    // conditional, with a delay slot
    Jump,      // j: unconditional, static target
    Call,      // jal, bltzal, bgezal: static target, links r31
    JumpReg,   // jr
    CallReg,   // jalr
    Trap,      // break: never returns
};

struct Insn {
    u32 word = 0;
    Op op = Op::Invalid;
    Flow flow = Flow::Next;
    u8 rs = 0, rt = 0, rd = 0, sa = 0;
    u32 imm = 0;        // sign-extended immediate (zero-extended for andi/ori/xori/lui)
    u32 reads = 0;      // general registers read (bit r)
    u32 writes = 0;     // general registers written
    u32 touch = 0;      // registers the issue step clears (bit 0 never set)
    const char* invalid_reason = nullptr;
};

Insn decode(u32 word);

// Static target of a Branch, Jump or Call at pc.
u32 branch_target(const Insn& insn, u32 pc);
// A branch that is always taken (beq r, r / bgez zero / blez zero).
bool branch_always(const Insn& insn);
bool has_delay_slot(const Insn& insn);
bool is_load(const Insn& insn);    // lb..lwr (the issue step is inside the load routine)
bool is_store(const Insn& insn);   // sb..swr
// The instruction loads into rt in the load-delay sense (lb..lwr, rt != 0).
bool loads_gpr(const Insn& insn);
const char* op_name(Op op);

}  // namespace mips
