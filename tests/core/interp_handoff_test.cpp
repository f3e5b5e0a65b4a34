// Calls made by interpreted code: which callees run translated, which are
// interpreted and which go to the BIOS backend; the stack guard and its
// setting; the return check that stops the interpreter.
#include <gtest/gtest.h>

#include "core/bus/code_validity.h"
#include "core/dispatch/dispatch.h"
#include "core/cpu/interp_handoff.h"
#include "core/bus/memory.h"
#include "platform/env.h"
#include "tests/core/interp_test_util.h"
#include "platform/switches.h"

using namespace itest;

namespace {

constexpr u32 CODE = 0x80100000;

class InterpHandoff : public ::testing::Test {
protected:
    GuestMachine m;
    CpuContext& ctx = m.ctx;
    void SetUp() override {
        env_unset("PSX_MIXED_OWNER");
        env_unset("PSX_MIXED_STACK_KB");
        runtime_switches_read();
        reset_interp(m, "interp_handoff");
        m.load_game_code();
    }
    void TearDown() override {
        env_unset("PSX_MIXED_STACK_KB");
        env_unset("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        runtime_switches_read();
        bios_stop_latch = 0;
        lockstep_replay_active = 0;
    }
};

// A call that links into ra runs a translated callee on the host stack; one
// that links elsewhere, or any call during a lockstep replay, interprets it.
TEST_F(InterpHandoff, TranslatedCalleeRunsOnlyForCallsThroughRa) {
    struct Case {
        const char* what;
        u32 link;
        bool replay;
        bool translated;
    };
    const Case cases[] = {
        {"jalr ra", RA, false, true},
        {"jalr a1", A1, false, false},
        {"jalr ra during a replay", RA, true, false},
    };
    for (const Case& c : cases) {
        reset_interp(m, "interp_handoff_jalr");
        m.load_game_code();
        m.poke(CODE, {jalr(c.link, T0), NOP});
        ctx.gpr[T0] = GAME_FN_INC_V0;
        ctx.gpr[V0] = 10;
        lockstep_replay_active = c.replay ? 1 : 0;
        const Step s = step(m, CODE);
        lockstep_replay_active = 0;
        EXPECT_EQ(s.result, 1u) << c.what;
        EXPECT_EQ(ctx.gpr[c.link], CODE + 8) << c.what;
        if (c.translated) {
            EXPECT_EQ(ctx.gpr[V0], 11u) << c.what;
            EXPECT_EQ(ctx.pc, CODE + 8) << c.what << ": back at the return address";
        } else {
            EXPECT_EQ(ctx.gpr[V0], 10u) << c.what;
            EXPECT_EQ(ctx.pc, GAME_FN_INC_V0) << c.what << ": the callee is interpreted";
        }
        EXPECT_EQ(mixed_call_depth, 0) << c.what;
    }
}

// Without a translated or native callee: must-interpret code that decodes
// is interpreted; a JAL to a word that does not decode goes to the BIOS
// backend instead (here it finds nothing and the call returns at once).
TEST_F(InterpHandoff, UntranslatedCalleesByKindOfCall) {
    const u32 target = 0x80150000;
    mem_mark_code_dirty(target & 0x1FFFFFFF, 4);
    env_set("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0");
    runtime_switches_read();

    m.poke(target, {addiu(V0, V0, 1)});
    m.poke(CODE, {jal(target), NOP});
    Step s = step(m, CODE);
    EXPECT_EQ(s.result, 1u);
    EXPECT_EQ(ctx.pc, target) << "a decodable must-interpret callee is interpreted";

    m.poke(target, {0xFFFFFFFF});
    interp_abort = InterpAbort{};
    s = step(m, CODE);
    EXPECT_EQ(s.result, 0u) << "the backend ran the call";
    EXPECT_EQ(s.next_pc, CODE + 8);

    m.poke(CODE, {jalr(RA, T0), NOP});
    ctx.gpr[T0] = target;
    interp_abort = InterpAbort{};
    s = step(m, CODE);
    EXPECT_EQ(s.result, 1u);
    EXPECT_EQ(ctx.pc, target) << "JALR does not test the word";
}

TEST_F(InterpHandoff, StackLimitSetting) {
    struct Case {
        const char* value;   // null: unset
        u32 limit;
    };
    const Case cases[] = {{nullptr, 700 * 1024}, {"", 700 * 1024}, {"10", 64 * 1024}, {"65", 65 * 1024},
                          {"junk", 64 * 1024}, {"2048", 2048 * 1024}};
    for (const Case& c : cases) {
        if (c.value) env_set("PSX_MIXED_STACK_KB", c.value);
        else env_unset("PSX_MIXED_STACK_KB");
        runtime_switches_read();
        EXPECT_EQ(cpu_interp_mixed_stack_limit(), c.limit) << (c.value ? c.value : "unset");
    }
}

// Calls the hand-off from deep in the host stack.
bool call_deep(CpuContext* ctx, int depth) {
    volatile char pad[4096];
    pad[0] = (char)depth;
    if (depth > 0) return call_deep(ctx, depth - 1) && pad[0] == (char)depth;
    return cpu_interp_call_translated(ctx, GAME_FN_INC_V0);
}

// Beyond the limit the call is not made: the latch unwinds the nest and the
// outermost dispatcher continues with the callee.
TEST_F(InterpHandoff, StackGuardBailsOutBeyondTheLimit) {
    env_set("PSX_MIXED_STACK_KB", "64");
    runtime_switches_read();
    ctx.gpr[V0] = 3;
    ASSERT_TRUE(call_deep(&ctx, 40));   // about 160 KiB down
    EXPECT_EQ(bios_stop_latch, 1);
    EXPECT_EQ(ctx.pc, GAME_FN_INC_V0);
    EXPECT_EQ(ctx.gpr[V0], 3u) << "the callee did not run";
    bios_stop_latch = 0;

    ASSERT_TRUE(call_deep(&ctx, 0));
    EXPECT_EQ(bios_stop_latch, 0);
    EXPECT_EQ(ctx.gpr[V0], 4u);
}

TEST_F(InterpHandoff, ReturnCheck) {
    const u32 ret = CODE + 8, sp = 0x801FFE00;
    ctx.gpr[RA] = ret;
    ctx.gpr[SP] = sp;
    EXPECT_FALSE(cpu_interp_check_return(&ctx, ret, sp)) << "a normal return";

    const u64 abnormal = cpu_interp_abnormal_returns();
    ctx.gpr[SP] = sp - 16;
    ctx.gpr[RA] = 0x80123456;
    EXPECT_TRUE(cpu_interp_check_return(&ctx, ret, sp));
    EXPECT_EQ(bios_stop_latch, 1);
    EXPECT_EQ(ctx.pc, 0x80123456u) << "the dispatcher continues at the callee's ra";
    EXPECT_EQ(cpu_interp_abnormal_returns(), abnormal + 1);

    // While the latch is set only the frame it unwinds to clears it.
    ctx.pc = ret;
    EXPECT_TRUE(cpu_interp_check_return(&ctx, ret, sp)) << "another stack pointer";
    ctx.gpr[SP] = sp;
    const u64 reached = cpu_interp_bailouts_reached();
    EXPECT_FALSE(cpu_interp_check_return(&ctx, ret, sp));
    EXPECT_EQ(bios_stop_latch, 0);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(cpu_interp_bailouts_reached(), reached + 1);
}

TEST_F(InterpHandoff, KnownInstructions) {
    const struct {
        u32 word;
        bool known;
    } cases[] = {
        {0xFFFFFFFF, false}, {0xFFFFFFFD, false}, {NOP, true}, {r_type(0x01, 0, 0, 0), false},
        {r_type(0x05, 0, 0, 0), false}, {jr(RA), true}, {r_type(0x0D, 0, 0, 0), true}, {r_type(0x2C, 0, 0, 0), false},
        {i_type(0x01, 0, 2, 0), false}, {i_type(0x01, 0, 17, 0), true}, {i_type(0x11, 0, 0, 0), false},
        {i_type(0x12, 0, 0, 0), true}, {i_type(0x2E, 0, 0, 0), true}, {i_type(0x3A, 0, 0, 0), true},
        {i_type(0x3B, 0, 0, 0), false},
    };
    for (const auto& c : cases) EXPECT_EQ(cpu_insn_is_known(c.word), c.known) << std::hex << c.word;
}

}  // namespace
