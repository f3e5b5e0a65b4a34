// Decoding: operation, control-flow kind and the issue step's register
// mask (the same sets the interpreter charges by).
#include <gtest/gtest.h>

#include "tests/recompiler/mips_asm.h"
#include "tools/recompiler/mips_decode.h"

using namespace recomp;
using namespace asm_mips;

namespace {

// One u32 holds a set of registers, one bit for each number from 0 to 31, so r must stay below 32.
// With a0 = 4, bit(a0) is 0x10.
constexpr u32 bit(u32 r) { return 1u << r; }

// The touch mask is not the union of reads and writes, so each row spells out all three. A load
// writes rt but touches only its base, and swc2 reads its base yet touches nothing. Register 0
// never enters a mask: nop is an sll whose fields all name r0, and bit(0) would otherwise give 1.
TEST(RecompDecode, OperationFlowAndMasks) {
    struct Case {
        const char* what;
        u32 word;
        Op op;
        Flow flow;
        u32 touch, reads, writes;
    } const cases[] = {
        {"addu", addu(v0, a0, a1), Op::Addu, Flow::Next, bit(v0) | bit(a0) | bit(a1), bit(a0) | bit(a1), bit(v0)},
        {"sll by constant touches rt and rd", sll(t0, t1, 2), Op::Sll, Flow::Next, bit(t0) | bit(t1), bit(t1), bit(t0)},
        {"nop touches nothing", nop(), Op::Sll, Flow::Next, 0, 0, 0},
        {"jal touches ra", jal(0x80012000), Op::Jal, Flow::Call, bit(ra), 0, bit(ra)},
        {"bgezal links ra", bgezal(a0, 4), Op::Bgezal, Flow::Call, bit(a0) | bit(ra), bit(a0), bit(ra)},
        {"jr", jr(ra), Op::Jr, Flow::JumpReg, bit(ra), bit(ra), 0},
        {"jalr", jalr(ra, t9), Op::Jalr, Flow::CallReg, bit(t9) | bit(ra), bit(t9), bit(ra)},
        {"loads touch only the base", lw(v0, 4, sp), Op::Lw, Flow::Next, bit(sp), bit(sp), bit(v0)},
        {"stores touch base and value", sw(v0, 4, sp), Op::Sw, Flow::Next, bit(sp) | bit(v0), bit(sp) | bit(v0), 0},
        {"mfc0 touches nothing", mfc0(t0, 12), Op::Mfc0, Flow::Next, 0, 0, bit(t0)},
        {"mfhi touches rd", mfhi(v0), Op::Mfhi, Flow::Next, bit(v0), 0, bit(v0)},
        {"mult", mult(a0, a1), Op::Mult, Flow::Next, bit(a0) | bit(a1), bit(a0) | bit(a1), 0},
        {"lui", lui(at, 0x8001), Op::Lui, Flow::Next, bit(at), 0, bit(at)},
        {"break ends the path", brk(0x123), Op::Break, Flow::Trap, 0, 0, 0},
        {"rfe", rfe(), Op::Rfe, Flow::Next, 0, 0, 0},
        {"swc2 touches nothing", swc2(12, 0, a0), Op::Swc2, Flow::Next, 0, bit(a0), 0},
        {"gte command", 0x4A180001, Op::Cop2Cmd, Flow::Next, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Decoding takes the word alone, without a pc, so a jump's destination has to be worked
        // out later by branch_target.
        const Insn d = decode(c.word);
        EXPECT_EQ(d.op, c.op) << c.what << ": " << op_name(d.op);
        EXPECT_EQ(d.flow, c.flow) << c.what;
        EXPECT_EQ(d.touch, c.touch) << c.what;
        EXPECT_EQ(d.reads, c.reads) << c.what;
        EXPECT_EQ(d.writes, c.writes) << c.what;
    }
}

// These words must come back as Op::Invalid, not as a neighbouring operation, because discovery
// stops a path on that answer.
TEST(RecompDecode, WordsTheConsoleCannotRunAreInvalid) {
    const u32 words[] = {
        0x44000000,               // mfc1: no COP1
        i_type(1, a0, 2, 4),      // REGIMM rt 2
        r_type(0, 0, 0, 0, 0x01), // SPECIAL function 1
        0x42000001,               // COP0 tlbr
        0x48200000,               // COP2 rs 1
        0xC4000000,               // lwc1
        0x9C000000,               // opcode 0x27
    };
    for (u32 w : words) EXPECT_EQ(decode(w).op, Op::Invalid) << std::hex << w;
}

TEST(RecompDecode, TargetsAndAlwaysTakenBranches) {
    EXPECT_EQ(branch_target(decode(j(0x80031234)), 0x80030000), 0x80031234u);
    // A J-type word holds only the low 28 bits of its target. The pc 0x500 supplies zero for the
    // top four.
    EXPECT_EQ(branch_target(decode(jal(0x00000540)), 0x00000500), 0x00000540u);   // kernel: segment bits from pc
    // Branch offsets count words from the delay slot: 0x80010008 + 4 - 2 * 4 = 0x80010004.
    EXPECT_EQ(branch_target(decode(beq(a0, a1, -2)), 0x80010008), 0x80010004u);
    EXPECT_TRUE(branch_always(decode(beq(zero, zero, 3))));
    // Zero is always >= 0, so this is an unconditional call that still links ra.
    EXPECT_TRUE(branch_always(decode(bgezal(zero, 3))));
    // One zero operand is not enough: a0 may hold anything at run time.
    EXPECT_FALSE(branch_always(decode(beq(a0, zero, 3))));
}

}  // namespace
