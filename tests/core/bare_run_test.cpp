// The self-loop test of bare runs: only a branch to itself whose decision
// its delay slot cannot change counts as staying there for good.
#include <gtest/gtest.h>

#include "core/boot/bare_run.h"
#include "tests/core/interp_test_util.h"

using namespace itest;

namespace {

TEST(BareRun, SelfLoopsThatStay) {
    // An address in KSEG0 that is also loaded into T1 below, so the register jumps and the j_type
    // case can name the branch itself as their target.
    constexpr u32 PC = 0x80100040;
    struct Case {
        const char* what;
        u32 branch, slot;
        bool stays;
    };
    // Branch offsets count words from the delay slot: -1 gives PC + 4 - 4 = PC, while 1 gives PC +
    // 8, just past the pair.
    const Case cases[] = {
        {"b . ; nop", beq(ZERO, ZERO, -1), NOP, true},
        {"j . ; nop", j_type(0x02, PC), NOP, true},
        {"jr t1 (= pc) ; nop", jr(T1), NOP, true},
        {"beq t0, t0 ; store in the slot", beq(T0, T0, -1), sw(T2, 0, A0), true},
        {"bnez t0 ; addiu t0, t0, -1 (a countdown)", i_type(0x05, T0, ZERO, (u32)-1), addiu(T0, T0, -1), false},
        {"bnez t0 ; addiu t2, t2, 1", i_type(0x05, T0, ZERO, (u32)-1), addiu(T2, T2, 1), true},
        {"beq t0, t2 (not equal)", beq(T0, T2, -1), NOP, false},
        {"bgez zero", i_type(0x01, ZERO, 1, (u32)-1), NOP, true},
        {"bltz zero", i_type(0x01, ZERO, 0, (u32)-1), NOP, false},
        {"b to the next pair", beq(ZERO, ZERO, 1), NOP, false},
        {"jr t1 ; addiu t1, t1, 4", jr(T1), addiu(T1, T1, 4), false},
        {"jalr relinks", jalr(RA, T1), NOP, false},
        {"a transfer in the slot", beq(ZERO, ZERO, -1), jr(RA), false},
        {"no branch", NOP, NOP, false},
    };
    GuestMachine m;
    for (const Case& c : cases) {
        reset_interp(m, "bare_loop");
        m.poke(PC, {c.branch, c.slot});
        // These values decide the register cases. With T0 = 5 and T2 = 6, bnez t0 is taken and beq
        // t0, t2 falls through, and T1 = PC sends jr t1 back to itself until its slot adds 4.
        m.ctx.gpr[T0] = 5;
        m.ctx.gpr[T1] = PC;
        m.ctx.gpr[T2] = 6;
        EXPECT_EQ(bare_is_self_loop(&m.ctx, PC), c.stays) << c.what;
    }
}

}  // namespace
