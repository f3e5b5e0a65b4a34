// Multiplier/divider and GTE interlocks: latencies, stalls and scaling.
#include "core/cpu/interlock.h"

#include <gtest/gtest.h>

#include "core/time/clock.h"
#include "tests/support/clock_fixture.h"

namespace {

class Interlock : public ::testing::Test {
protected:
    CpuContext ctx{};
    void SetUp() override {
        clock_fixture_reset();
        clock_add_cycles(1000);   // a known deadline and a nonzero counter
        ctx.pending_load_reg = CPU_NO_REG;
        ctx.last_load_reg = CPU_NO_REG;
    }
    void TearDown() override { clock_fixture_reset(); }
};

TEST_F(Interlock, MultiplyLatencyFollowsTheOperandMagnitude) {
    struct Case { const char* what; bool is_signed; u32 operand; u32 latency; };
    const Case cases[] = {
        {"MULT 0", true, 0, 7},
        {"MULT -1 (ones' complement 0)", true, 0xFFFFFFFF, 7},
        {"MULT 0x7FF", true, 0x7FF, 7},
        {"MULT 0x800", true, 0x800, 10},
        {"MULT -0x801", true, (u32)-0x801, 10},
        {"MULT 0xFFFFF", true, 0xFFFFF, 10},
        {"MULT 0x100000", true, 0x100000, 14},
        {"MULT 0x7FFFFFFF", true, 0x7FFFFFFF, 14},
        {"MULT INT_MIN", true, 0x80000000, 14},
        {"MULTU 0x7FF", false, 0x7FF, 7},
        {"MULTU 0xFFFFFFFF", false, 0xFFFFFFFF, 14},
        {"MULTU 0x80000", false, 0x80000, 10},
    };
    for (const Case& c : cases) {
        const u32 got = c.is_signed ? cpu_mult_latency((i32)c.operand) : cpu_multu_latency(c.operand);
        EXPECT_EQ(got, c.latency) << c.what;
    }
}

TEST_F(Interlock, WaitHiloStallsOnlyWhenEarly) {
    const u64 start = cycle_counter;
    // Ready one cycle after now: absorbed, and the stamp moves one cycle back.
    ctx.hilo_ready_cycle = start + 1;
    cpu_wait_hilo(&ctx);
    EXPECT_EQ(cycle_counter, start);
    EXPECT_EQ(ctx.hilo_ready_cycle, start);
    // Two early: both are charged.
    ctx.hilo_ready_cycle = start + 2;
    cpu_wait_hilo(&ctx);
    EXPECT_EQ(cycle_counter, start + 2);
    // Already ready: nothing.
    cpu_wait_hilo(&ctx);
    EXPECT_EQ(cycle_counter, start + 2);
}

TEST_F(Interlock, WaitHiloSettlesTheBatchAndRunsDownTheLoadDelay) {
    cpu_issue_muldiv(&ctx, CPU_DIV_LATENCY);
    const u64 ready = ctx.hilo_ready_cycle;
    EXPECT_EQ(ready, cycle_counter + 37);
    cycle_batch = 10;   // ten instructions since the divide
    ctx.consume_index = 4;
    ctx.countdown[4] = 30;
    cpu_wait_hilo(&ctx);
    EXPECT_EQ(cycle_counter, ready) << "batch settled first, then the 27 remaining cycles";
    EXPECT_EQ(ctx.countdown[4], 3) << "the pending load delay ran down during the stall";
    ctx.countdown[4] = 5;
    ctx.hilo_ready_cycle = cycle_counter + 20;
    cpu_wait_hilo(&ctx);
    EXPECT_EQ(ctx.countdown[4], 0) << "not below zero";
}

TEST_F(Interlock, IssueLatencyIsScaledWithACarriedFraction) {
    clock_ratio = 0x8000;   // half speed charging
    const u64 now = cycle_counter;
    EXPECT_EQ(cpu_issue_muldiv(&ctx, 7), now + 3);
    EXPECT_EQ(clock_ratio_carry, 0x8000u);
    EXPECT_EQ(cpu_issue_muldiv(&ctx, 7), now + 4) << "the carried half cycle completes";
    EXPECT_EQ(clock_ratio_carry, 0u);
}

TEST_F(Interlock, GteReadyStampAndStalls) {
    EXPECT_EQ(gte_command_cycles(0x01), 14u);   // RTPS
    EXPECT_EQ(gte_command_cycles(0x30), 22u);   // RTPT
    EXPECT_EQ(gte_command_cycles(0x16), 43u);   // NCDT
    EXPECT_EQ(gte_command_cycles(0x3F), 38u);   // NCCT
    EXPECT_EQ(gte_command_cycles(0x4A01), 14u) << "only the low six bits count";
    EXPECT_EQ(gte_command_cycles(0x02), 0u);

    const u64 t0 = cycle_counter;
    EXPECT_EQ(gte_wait_ready(&ctx, 22), t0 + 22);
    cycle_batch = 5;
    EXPECT_EQ(gte_wait_ready(&ctx, 14), t0 + 22 + 14) << "waits for the previous command first";
    EXPECT_EQ(cycle_counter, t0 + 22);

    cpu_wait_gte(&ctx);   // MTC2 waits until the command has finished
    EXPECT_EQ(cycle_counter, t0 + 36);

    ctx.gte_ready_cycle = cycle_counter + 6;
    cpu_wait_gte_read(&ctx, 9);   // MFC2: stall, then the value arrives as a load
    EXPECT_EQ(cycle_counter, t0 + 42);
    EXPECT_EQ(ctx.load_latency, 6u);
    EXPECT_EQ(ctx.pending_load_reg, 9);
    cpu_wait_gte_read(&ctx, 10);
    EXPECT_EQ(ctx.load_latency, 0u);
    EXPECT_EQ(ctx.pending_load_reg, 10);
}

}  // namespace
