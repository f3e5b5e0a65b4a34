// The interpreter step: load-overlap timing shared with translated code,
// the load delay of the kernel area, delay slots (also outside RAM),
// address errors, the refused instructions, COP0 writes, the clamp sites,
// the executed-code bitmaps and the run of plain instructions.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "core/cpu/draw_clamp.h"
#include "core/exc/exc.h"
#include "core/cpu/interp.h"
#include "core/bus/memory.h"
#include "gpu/ws_sites/ws_sites.h"
#include "tests/core/interp_test_util.h"

using namespace itest;

namespace {

constexpr u32 CODE = 0x80100000, DATA = 0x80101000;

class InterpStep : public ::testing::Test {
protected:
    GuestMachine m;
    CpuContext& ctx = m.ctx;
    void SetUp() override { reset_interp(m, "interp_step"); }
    void TearDown() override {
        cpu_set_draw_distance_clamps(nullptr, 0);
        cpu_set_draw_distance_clamp_enabled(0);
        ws_interp_rules_armed = 0;
    }
};

// Cycles charged by each instruction of a straight sequence, as translated
// code charges them: a RAM load costs 1 + 7 (1 + 5 right after a load), and
// its latency covers up to five following instructions that leave its
// destination alone; touching the destination ends the overlap.
TEST_F(InterpStep, LoadOverlapTimingFollowsTheTranslatedModel) {
    struct Case {
        const char* what;
        std::vector<u32> code;
        std::vector<u64> cost;
    };
    const Case cases[] = {
        {"load, then six independent instructions",
         {lw(T0, 0, A0), addiu(T1, T1, 1), addiu(T1, T1, 1), addiu(T1, T1, 1), addiu(T1, T1, 1), addiu(T1, T1, 1),
          addiu(T1, T1, 1), addiu(T1, T1, 1)},
         {8, 1, 0, 0, 0, 0, 0, 1}},
        {"the second instruction after the load reads it",
         {lw(T0, 0, A0), addiu(T1, T1, 1), addu(T2, T0, ZERO), addiu(T1, T1, 1)},
         {8, 1, 0, 1}},
        {"two loads in a row", {lw(T0, 0, A0), lw(T2, 4, A0), addiu(T1, T1, 1)}, {8, 6, 1}},
    };
    for (const Case& c : cases) {
        reset_interp(m, "interp_timing");
        ctx.gpr[A0] = DATA;
        u32 pc = CODE;
        for (u32 w : c.code) m.poke(pc, {w}), pc += 4;
        pc = CODE;
        for (size_t i = 0; i < c.code.size(); ++i) {
            const u64 before = clock_now();
            const Step s = step(m, pc);
            EXPECT_EQ(clock_now() - before, c.cost[i]) << c.what << ", instruction " << i;
            pc = s.next_pc;
        }
    }
}

// In the kernel area a loaded register changes one instruction late; in
// ordinary RAM at once.
TEST_F(InterpStep, LoadDelayOnlyInTheKernelArea) {
    struct Case {
        u32 base;
        u32 seen_by_next, seen_after;
    };
    const Case cases[] = {{0x80008000, 0x1111, 0xCAFEBABE}, {0x80010000, 0xCAFEBABE, 0xCAFEBABE}};
    for (const Case& c : cases) {
        reset_interp(m, "interp_delay");
        m.poke(DATA, {0xCAFEBABE});
        m.poke(c.base, {lw(T0, 0, A0), addu(T1, T0, ZERO), addu(T2, T0, ZERO)});
        ctx.gpr[A0] = DATA;
        ctx.gpr[T0] = 0x1111;
        run(m, c.base, 3);
        EXPECT_EQ(ctx.gpr[T1], c.seen_by_next) << std::hex << c.base;
        EXPECT_EQ(ctx.gpr[T2], c.seen_after) << std::hex << c.base;
    }
}

// An LWL that follows an LWR of the same register merges into the value in
// flight; the pair is still one delayed load.
TEST_F(InterpStep, UnalignedPairMergesInTheKernelArea) {
    m.poke(DATA, {0x84038201, 0x08870685});
    m.poke(0x80008000, {lwr(T0, 1, A0), lwl(T0, 4, A0), addu(T1, T0, ZERO), addu(T2, T0, ZERO)});
    ctx.gpr[A0] = DATA;
    run(m, 0x80008000, 4);
    EXPECT_EQ(ctx.gpr[T1], 0x00840382u) << "the slot still sees the LWR alone";
    EXPECT_EQ(ctx.gpr[T2], 0x85840382u);
}

// An LWL/LWR whose base is the register of the load in flight takes its
// address from the value before the load lands, and merges into the new
// value; for LWL and LWR alike.
TEST_F(InterpStep, UnalignedLoadAddressesFromTheBaseBeforeThePendingLoad) {
    struct Case {
        u32 insn;
        u32 want;
    };
    // Loaded pointer DATA+0x40 (its word 0xCCCCDDDD); earlier t0 DATA+0x20 (0xAAAABBBB).
    const Case cases[] = {{lwl(T0, 1, T0), 0xBBBB1040u}, {lwr(T0, 2, T0), 0x8010AAAAu}};
    for (const Case& c : cases) {
        reset_interp(m, "interp_merge_base");
        m.poke(DATA, {DATA + 0x40});
        m.poke(DATA + 0x20, {0xAAAABBBB});
        m.poke(DATA + 0x40, {0xCCCCDDDD});
        m.poke(0x80008000, {lw(T0, 0, A0), c.insn, NOP, addu(T2, T0, ZERO)});
        ctx.gpr[A0] = DATA;
        ctx.gpr[T0] = DATA + 0x20;
        run(m, 0x80008000, 4);
        EXPECT_EQ(ctx.gpr[T2], c.want) << std::hex << c.insn;
    }
}

TEST_F(InterpStep, RefusedInstructionsRecordTheirReason) {
    struct Case {
        u32 insn;
        const char* reason;
    };
    const Case cases[] = {
        {i_type(0x01, T0, 2, 4), "REGIMM rt"},
        {(0x10u << 26) | (8u << 21), "COP0 op"},
        {(0x10u << 26) | (0x10u << 21) | 0x01, "COP0 op"},   // TLB read
        {(0x12u << 26) | (1u << 21), "COP2 op"},
        {(0x11u << 26), "primary opcode"},
        {i_type(0x27, 0, 0, 0), "primary opcode"},
    };
    for (const Case& c : cases) {
        reset_interp(m, "interp_refuse");
        m.poke(CODE, {c.insn});
        ctx.pc = 0x1234;
        const Step s = step(m, CODE);
        EXPECT_EQ(s.result, 1u) << c.reason;
        EXPECT_EQ(interp_abort.aborted, 1) << c.reason;
        EXPECT_STREQ(interp_abort.abort_reason, c.reason);
        EXPECT_EQ(interp_abort.abort_pc, CODE);
        EXPECT_EQ(interp_abort.abort_insn, c.insn);
        EXPECT_EQ(ctx.pc, 0x1234u) << "a refusal leaves the PC alone";
    }
    // An unknown SPECIAL function is skipped.
    reset_interp(m, "interp_refuse");
    m.poke(CODE, {r_type(0x01, T0, T1, T2)});
    const Step s = step(m, CODE);
    EXPECT_EQ(s.result, 0u);
    EXPECT_EQ(s.next_pc, CODE + 4);
    EXPECT_EQ(interp_abort.aborted, 0);
}

TEST_F(InterpStep, TransferInADelaySlotIsRefusedButTheBranchCompletes) {
    m.poke(CODE, {beq(ZERO, ZERO, 3), jr(RA)});
    const Step s = step(m, CODE);
    EXPECT_EQ(s.result, 1u);
    EXPECT_EQ(interp_abort.aborted, 1);
    EXPECT_STREQ(interp_abort.abort_reason, "control-transfer in delay slot");
    EXPECT_EQ(interp_abort.abort_pc, CODE + 4);
    EXPECT_EQ(interp_abort.abort_insn, jr(RA));
    EXPECT_EQ(ctx.pc, CODE + 16);
}

// Delay slots outside main RAM are fetched from where the code really is
// (the scratchpad here), never from outside guest storage.
TEST_F(InterpStep, DelaySlotOutsideRamIsFetchedFromItsRegion) {
    const u32 pad = 0x1F800100;
    m.poke(pad, {beq(ZERO, ZERO, 7), addiu(V0, V0, 5)});
    ctx.gpr[V0] = 1;
    const Step s = step(m, pad);
    EXPECT_EQ(s.result, 1u);
    EXPECT_EQ(ctx.gpr[V0], 6u);
    EXPECT_EQ(ctx.pc, pad + 32);

    reset_interp(m, "interp_slot_far");
    ctx.gpr[T0] = CODE;
    m.poke(pad, {jr(T0), addiu(V0, V0, 7)});
    step(m, pad);
    EXPECT_EQ(ctx.gpr[V0], 7u);
    EXPECT_EQ(ctx.pc, CODE);
}

// Misaligned accesses and jump targets raise an address error; the
// registers it sets, and the vector by BEV.
TEST_F(InterpStep, AddressErrors) {
    struct Case {
        const char* what;
        u32 insn;
        u32 base;        // value of t0
        u32 bad;         // expected BadVaddr
        u32 code;        // Cause code
        u32 sr, vector;
    };
    const Case cases[] = {
        {"LW", lw(T1, 2, T0), DATA, DATA + 2, 4, 0x0000000A, 0x80000080},
        {"LH odd", i_type(0x21, T0, T1, 1), DATA, DATA + 1, 4, 0x00400000, 0xBFC00180},
        {"SW", sw(T1, 1, T0), DATA, DATA + 1, 5, 0x0000000A, 0x80000080},
        {"SH odd", i_type(0x29, T0, T1, 3), DATA, DATA + 3, 5, 0x00000000, 0x80000080},
        {"JR odd target", jr(T0), DATA + 2, DATA + 2, 4, 0x00000000, 0x80000080},
        {"JALR odd target", jalr(RA, T0), DATA + 1, DATA + 1, 4, 0x00000000, 0x80000080},
    };
    for (const Case& c : cases) {
        reset_interp(m, "interp_adel");
        m.poke(CODE, {c.insn, addiu(V0, V0, 1)});
        m.poke(DATA, {0x55555555});
        ctx.gpr[T0] = c.base;
        ctx.gpr[T1] = 0x77;
        ctx.gpr[RA] = 0x1234;
        ctx.cop0[COP0_STATUS] = c.sr;
        ctx.cop0[COP0_CAUSE] = 0x80000300;
        const Step s = step(m, CODE);
        EXPECT_EQ(s.result, 1u) << c.what;
        EXPECT_EQ(ctx.pc, c.vector) << c.what;
        EXPECT_EQ(ctx.cop0[COP0_EPC], CODE) << c.what;
        EXPECT_EQ(ctx.cop0[COP0_BADVADDR], c.bad) << c.what;
        EXPECT_EQ(ctx.cop0[COP0_CAUSE], 0x300u | (c.code << 2)) << c.what << ": the branch-delay bit is cleared";
        EXPECT_EQ(ctx.cop0[COP0_STATUS], (c.sr & ~0x3Fu) | ((c.sr << 2) & 0x3Fu)) << c.what;
        EXPECT_EQ(ctx.gpr[V0], 0u) << c.what << ": no delay slot ran";
        EXPECT_EQ(ctx.gpr[RA], 0x1234u) << c.what << ": no link";
        EXPECT_EQ(m.peek(DATA), 0x55555555u) << c.what << ": no store";
    }
}

// An exception raised by the delay slot wins over the branch target.
TEST_F(InterpStep, ExceptionInADelaySlotKeepsItsVector) {
    m.poke(CODE, {beq(ZERO, ZERO, 8), lw(T1, 1, T0)});
    ctx.gpr[T0] = DATA;
    const Step s = step(m, CODE);
    EXPECT_EQ(s.result, 1u);
    EXPECT_EQ(ctx.pc, 0x80000080u);
    EXPECT_EQ(ctx.cop0[COP0_EPC], CODE + 4);
}

TEST_F(InterpStep, CauseTakesOnlyTheSoftwareBits) {
    m.poke(CODE, {mtc0(T0, COP0_CAUSE), mfc0(T1, COP0_CAUSE), mtc0(T0, 9), mfc0(T2, 9)});
    ctx.gpr[T0] = 0xFFFFFFFF;
    ctx.cop0[COP0_CAUSE] = 0x14;
    run(m, CODE, 4);
    EXPECT_EQ(ctx.gpr[T1], 0x314u);
    EXPECT_EQ(ctx.gpr[T2], 0xFFFFFFFFu) << "other registers are plain storage";
}

// A software interrupt made pending and enabled by MTC0 is delivered at once.
TEST_F(InterpStep, SoftwareInterruptIsDeliveredAtTheWrite) {
    m.poke(CODE, {mtc0(T0, COP0_CAUSE)});
    ctx.gpr[T0] = 0x100;
    ctx.cop0[COP0_STATUS] = 0x101;
    const u64 polls = exc_get_poll_count();
    step(m, CODE);
    EXPECT_GT(exc_get_poll_count(), polls);
    EXPECT_EQ(site_resume_pc, 0u) << "the resume PC is handed over only for the delivery";

    reset_interp(m, "interp_swi_masked");
    m.poke(CODE, {mtc0(T0, COP0_CAUSE)});
    ctx.gpr[T0] = 0x100;
    ctx.cop0[COP0_STATUS] = 0x100;   // interrupts off
    const u64 before = exc_get_poll_count();
    const Step s = step(m, CODE);
    EXPECT_EQ(exc_get_poll_count(), before);
    EXPECT_EQ(s.result, 0u);
}

// The clamp caps the register before the instruction, inside the game code
// window only, and only for the configured instruction word.
TEST_F(InterpStep, ClampSitesCapBeforeTheInstruction) {
    const u32 site = 0x80020000, outside = 0x80100000;
    const u32 word = addu(V1, V0, ZERO);
    const DrawDistanceClamp clamp = {site, word, V0, 100};
    cpu_set_draw_distance_clamps(&clamp, 1);
    cpu_set_draw_distance_clamp_enabled(1);
    m.poke(site, {word});
    m.poke(outside, {word});

    ctx.gpr[V0] = 500;
    step(m, site);
    EXPECT_EQ(ctx.gpr[V1], 100u);
    ctx.gpr[V0] = (u32)-5;
    step(m, site);
    EXPECT_EQ(ctx.gpr[V1], (u32)-5) << "a signed minimum";
    ctx.gpr[V0] = 500;
    step(m, site | 0x20000000);   // the KSEG1 mirror is the same site
    EXPECT_EQ(ctx.gpr[V1], 100u);

    const DrawDistanceClamp far = {outside, word, V0, 100};
    cpu_set_draw_distance_clamps(&far, 1);
    ctx.gpr[V0] = 500;
    step(m, outside);
    EXPECT_EQ(ctx.gpr[V1], 500u) << "outside the game code window";

    cpu_set_draw_distance_clamps(&clamp, 1);
    cpu_set_draw_distance_clamp_enabled(0);
    ctx.gpr[V0] = 500;
    step(m, site);
    EXPECT_EQ(ctx.gpr[V1], 500u) << "switched off";
}

TEST_F(InterpStep, ExecutedCodeIsMarkedByWordAndPage) {
    const u32 p = 0x123454;
    executed_word_bitmap[p >> 7] = 0;
    executed_page_bitmap[p >> 17] = 0;
    m.poke(0x80000000 | p, {NOP});
    step(m, 0x80000000 | p);
    EXPECT_EQ(executed_word_bitmap[p >> 7], 1u << ((p >> 2) & 31));
    EXPECT_EQ(executed_page_bitmap[p >> 17], 1u << ((p >> 12) & 31));
    const u32 before = executed_word_bitmap[0x1FFFFC >> 7];
    m.poke(0x1F800000, {NOP});
    step(m, 0x1F800000);   // scratchpad: not RAM
    EXPECT_EQ(executed_word_bitmap[0x1FFFFC >> 7], before);
}

// With the widescreen rules armed but no site loaded, every rule leaves
// the plain result.
TEST_F(InterpStep, ArmedRulesWithoutSitesChangeNothing) {
    ws_interp_rules_armed = 1;
    m.poke(CODE, {addiu(T0, ZERO, -16), i_type(0x0A, T0, T1, 320), i_type(0x0F, 0, T2, 0x1234),
                  r_type(0x23, ZERO, T0, T3), i_type(0x01, T0, 0, 2), NOP, NOP, NOP});
    run(m, CODE, 6);
    EXPECT_EQ(ctx.gpr[T0], (u32)-16);
    EXPECT_EQ(ctx.gpr[T1], 1u);
    EXPECT_EQ(ctx.gpr[T2], 0x12340000u);
    EXPECT_EQ(ctx.gpr[T3], 16u);
    EXPECT_EQ(ctx.pc, CODE + 16 + 12) << "BLTZ taken";
}

// The run of plain instructions takes the same steps as the step one at a
// time (the same registers, load overlap, time, marks and counts), and
// ends where the dispatcher's tests of the next address could answer
// otherwise, after a branch, or before a call or system instruction.
TEST_F(InterpStep, RunTakesTheSameStepsAndEndsAtItsBounds) {
    const u32 LOAD_PAIR[] = {lw(T0, 0, A0), addiu(T1, T1, 1), lw(T2, 4, A0), addu(T3, T0, T2),
                             sw(T3, 8, A0), i_type(0x21, A0, V0, 2), addiu(V1, V0, 3)};
    struct Case {
        const char* what;
        u32 at, until, stop;
        u64 budget;
        std::vector<u32> code;
        u64 want_ran;
        bool want_last;   // the last one is for the caller to finish
        u32 want_result;
    } const cases[] = {
        {"up to a call", CODE, CODE + 0x1000, 0, 100, {addiu(T1, T1, 1), lw(T0, 0, A0), addu(T2, T0, T1), jal(CODE), NOP}, 3, false, 0},
        {"a branch ends it", CODE, CODE + 0x1000, 0, 100, {addiu(T1, T1, 1), lw(T0, 0, A0), beq(ZERO, ZERO, -3), addu(T2, T0, T1)}, 3, true, 1},
        {"loads and stores up to the bound", CODE, CODE + 20, 0, 100, {std::begin(LOAD_PAIR), std::end(LOAD_PAIR)}, 5, true, 0},
        {"up to the stop address", CODE, CODE + 0x1000, CODE + 12, 100, {std::begin(LOAD_PAIR), std::end(LOAD_PAIR)}, 3, true, 0},
        {"a stop address behind it, up to a system call", CODE + 8, CODE + 0x1000, CODE, 100, {lw(T0, 0, A0), addiu(T1, T1, 1), NOP, i_type(0x00, 0, 0, 0x0C), NOP}, 3, false, 0},
        {"up to the end of the page", CODE + 0xFF8, CODE + 0x2000, 0, 100, {lw(T0, 0, A0), addu(T3, T0, T0), addiu(T1, T1, 1), NOP}, 2, true, 0},
        {"up to the budget", CODE, CODE + 0x1000, 0, 4, {std::begin(LOAD_PAIR), std::end(LOAD_PAIR)}, 4, true, 0},
        {"an address error", CODE, CODE + 0x1000, 0, 100, {addiu(T1, T1, 1), lw(T0, 1, A0), NOP}, 2, true, 1},
        {"a refused instruction", CODE, CODE + 0x1000, 0, 100, {addiu(T1, T1, 1), (0x12u << 26) | (1u << 21), NOP}, 2, true, 1},
        {"the kernel area (the load delay window): none", 0x80000F00, 0x80001000, 0, 100, {addiu(T1, T1, 1), NOP}, 0, false, 0},
        {"a mirror of the kernel area: one", 0x80200F00, 0x80201000, 0, 100, {addiu(T1, T1, 1), NOP}, 1, true, 0},
        {"outside main RAM: none", 0x1F800000, 0x1F800400, 0, 100, {addiu(T1, T1, 1), NOP}, 0, false, 0},
    };
    struct State {
        CpuContext ctx;
        u64 cycles;
        u32 marks, word;
    };
    for (const Case& c : cases) {
        State got[2];
        InterpRun plain{};
        for (int by_run = 0; by_run < 2; ++by_run) {
            reset_interp(m, "interp_run");
            for (size_t i = 0; i < c.code.size(); ++i) m.poke(c.at + 4 * (u32)i, {c.code[i]});
            m.poke(DATA, {0x11, 0x22, 0x33});
            ctx.gpr[A0] = DATA;
            ctx.gpr[T1] = 5;
            const u32 p = c.at & 0x1FFFFFu;
            executed_word_bitmap[p >> 7] = 0;
            u64 interpreted = 0, entry = 0;
            if (by_run) {
                plain.pc = c.at;
                plain.until = c.until;
                plain.stop = c.stop;
                plain.budget = c.budget;
                plain.interpreted = &interpreted;
                plain.entry_instructions = &entry;
                const bool last = cpu_interpret_run(&ctx, &plain);
                EXPECT_EQ(plain.ran, c.want_ran) << c.what;
                EXPECT_EQ(interpreted, plain.ran) << c.what;
                EXPECT_EQ(entry, plain.ran) << c.what;
                EXPECT_EQ(last, c.want_last) << c.what;
                const u32 end = plain.ran == 0 ? c.at : c.at + 4 * (u32)(plain.ran - (last ? 1 : 0));
                EXPECT_EQ(plain.pc, end) << c.what;
                if (last) {
                    EXPECT_EQ(plain.result, c.want_result) << c.what;
                    EXPECT_EQ(plain.insn, c.code[(plain.pc - c.at) / 4]) << c.what;
                    EXPECT_EQ(plain.next, plain.pc + 4) << c.what;
                }
            } else {
                run(m, c.at, (int)c.want_ran);
            }
            got[by_run].ctx = ctx;
            got[by_run].cycles = clock_now();
            got[by_run].marks = executed_word_bitmap[p >> 7];
            got[by_run].word = m.peek(DATA + 8);
        }
        const CpuContext& a = got[0].ctx;
        const CpuContext& b = got[1].ctx;
        for (int r = 0; r < 32; ++r) EXPECT_EQ(b.gpr[r], a.gpr[r]) << c.what << ": register " << r;
        EXPECT_EQ(std::memcmp(b.countdown, a.countdown, sizeof a.countdown), 0) << c.what;
        EXPECT_EQ(b.consume_index, a.consume_index) << c.what;
        EXPECT_EQ(b.last_load_reg, a.last_load_reg) << c.what;
        EXPECT_EQ(b.pending_load_reg, a.pending_load_reg) << c.what;
        EXPECT_EQ(b.load_latency, a.load_latency) << c.what;
        EXPECT_EQ(b.pc, a.pc) << c.what;
        EXPECT_EQ(b.cop0[COP0_EPC], a.cop0[COP0_EPC]) << c.what;
        EXPECT_EQ(b.cop0[COP0_CAUSE], a.cop0[COP0_CAUSE]) << c.what;
        EXPECT_EQ(got[1].cycles, got[0].cycles) << c.what;
        EXPECT_EQ(got[1].marks, got[0].marks) << c.what;
        EXPECT_EQ(got[1].word, got[0].word) << c.what;
    }
}

}  // namespace
