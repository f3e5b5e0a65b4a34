// The issue step, load overlap and cycle charging shared by translated code
// and the interpreter.
#include <gtest/gtest.h>

#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/abi/cpu_timing.h"
#include "core/bus/memory.h"
#include "platform/env.h"

namespace {
constexpr u32 R_BASE = 4, R_DEST = 8, R_DEST2 = 9, R_OTHER = 10;
constexpr u32 bit(u32 r) { return 1u << r; }

class Timing : public ::testing::Test {
protected:
    CpuContext ctx;
    void SetUp() override {
        std::memset(&ctx, 0, sizeof ctx);
        ctx.pending_load_reg = CPU_NO_REG;
        cycle_counter = 0;
        cycle_batch = 0;
        cycle_batch_limit = 0;
        next_event_deadline = ~0ull;   // nothing due
        events_running = 0;
        event_step_conservative = 0;
        lockstep_replay_active = 0;
        lockstep_mode = 0;
        slow_load_forced = 0;
        clock_ratio = 0x10000;
        clock_ratio_carry = 0;
        translated_depth = 1;          // inside translated code: charges batch
        load_delay_setting = 1;
        ram_mask = 0x1FFFFF;
    }
    void TearDown() override {
        translated_depth = 0;
        cycle_batch = 0;
        load_delay_setting = -1;
    }
    u64 now() const { return cycle_counter + cycle_batch; }
    // Cycles an ordinary instruction touching `mask` costs.
    u64 issue(u32 mask) {
        u64 before = now();
        cpu_tu_issue(&ctx, mask);
        return now() - before;
    }
    u64 load(u32 dest) {
        u64 before = now();
        cpu_tu_load32(&ctx, 0x80001000u, dest, bit(R_BASE) | bit(dest));
        return now() - before;
    }
};

TEST_F(Timing, FreshContextChargesTheFirstInstruction) { EXPECT_EQ(issue(bit(R_OTHER)), 1u); }

// A RAM load costs 1 + 7 when it follows no load; the next instruction
// costs 1 and retires it; then up to five instructions overlap its latency.
// Inside translated code (batched) and outside it (settled as it goes, as
// the interpreter charges) the costs are the same.
TEST_F(Timing, LoadOverlapSequence) {
    for (i32 depth : {1, 0}) {
        SetUp();
        translated_depth = depth;
        EXPECT_EQ(load(R_DEST), 8u) << "depth " << depth;
        EXPECT_EQ(issue(bit(R_OTHER)), 1u) << "depth " << depth;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(issue(bit(R_OTHER)), 0u) << "free instruction " << i;
        EXPECT_EQ(issue(bit(R_OTHER)), 1u) << "depth " << depth;
        EXPECT_EQ(load(R_DEST2), 8u) << "a load after no load, depth " << depth;
    }
}

TEST_F(Timing, TouchingTheDestinationEndsTheOverlap) {
    load(R_DEST);
    issue(bit(R_OTHER));
    EXPECT_EQ(issue(bit(R_DEST)), 0u) << "the reader itself still overlaps";
    EXPECT_EQ(issue(bit(R_OTHER)), 1u);
}

TEST_F(Timing, SecondOfTwoLoadsCostsSix) {
    EXPECT_EQ(load(R_DEST), 8u);
    EXPECT_EQ(load(R_DEST2), 6u);
}

TEST_F(Timing, LoadDelayOffChargesNothing) {
    load_delay_setting = 0;
    ram[0x1000] = 0x5A;
    u64 before = now();
    EXPECT_EQ(cpu_tu_load32(&ctx, 0x80001000u, R_DEST, bit(R_DEST)) & 0xFF, 0x5Au);
    EXPECT_EQ(now(), before);
    EXPECT_EQ(ctx.pending_load_reg, CPU_NO_REG);
}

TEST_F(Timing, HalfScaleChargesOneCycleForTwo) {
    clock_ratio = 0x8000;
    cpu_tu_add_cycles(1);
    EXPECT_EQ(cycle_counter, 0u);
    cpu_tu_add_cycles(1);
    EXPECT_EQ(cycle_counter, 1u);
    EXPECT_EQ(cycle_batch, 0u) << "scaled charges are never batched";
}

// Outside translated code a charge is batched up to the distance to the
// deadline, then settled and the events run.
TEST_F(Timing, OutsideTranslatedCodeBatchesUntilTheDeadline) {
    translated_depth = 0;
    cycle_counter = 1000;
    next_event_deadline = 1010;
    for (int i = 0; i < 9; ++i) cpu_tu_add_cycles(1);
    EXPECT_EQ(cycle_counter, 1000u);
    EXPECT_EQ(cycle_batch, 9u);
    EXPECT_EQ(next_event_deadline, 1010u);
    cpu_tu_add_cycles(1);
    EXPECT_EQ(cycle_batch, 0u);
    EXPECT_EQ(cycle_counter, 1010u);
    EXPECT_GT(next_event_deadline, cycle_counter) << "the events ran and set a new deadline";
}

TEST_F(Timing, InsideTranslatedCodeOnlyTheFlushSettles) {
    cycle_counter = 100;
    next_event_deadline = 101;
    cpu_tu_add_cycles(5);
    EXPECT_EQ(cycle_counter, 100u);
    cpu_tu_flush_cycles();
    EXPECT_EQ(cycle_counter, 105u);
    EXPECT_EQ(cycle_batch, 0u);
    EXPECT_EQ(cycle_batch_limit, 0u);
    EXPECT_GT(next_event_deadline, 105u);
}

TEST_F(Timing, BatchWrapSettlesTheOldBatchFirst) {
    cycle_batch = 0xFFFFFFF0u;
    cpu_tu_add_cycles(0x20);
    EXPECT_EQ(cycle_counter, 0xFFFFFFF0ull + 0x20);
    EXPECT_EQ(cycle_batch, 0u);
    cycle_batch = 0xFFFFFFF0u;
    cycle_counter = 0;
    cpu_tu_add_and_flush_cycles(0x20);
    EXPECT_EQ(cycle_counter, 0xFFFFFFF0ull + 0x20);
}

TEST_F(Timing, WhileEventsRunChargesGoStraightIntoTheCounter) {
    events_running = 1;
    cpu_tu_add_cycles(3);
    EXPECT_EQ(cycle_counter, 3u);
    EXPECT_EQ(cycle_batch, 0u);
    events_running = 0;
}

// The inline RAM paths read through ram_mask with no alignment check; the
// guard bytes after the buffer keep the last bytes inside host memory.
TEST_F(Timing, MisalignedLoadAtTheEndOfRamStaysInside) {
    load_delay_setting = 0;
    ram_mask = 0x7FFFFF;
    ram[0x7FFFFF] = 0xAB;
    EXPECT_EQ(cpu_tu_load32(&ctx, 0x807FFFFFu, R_DEST, 0) & 0xFF, 0xABu);
    EXPECT_EQ(cpu_tu_load16(&ctx, 0x807FFFFFu, R_DEST, 0) & 0xFF, 0xABu);
    ram[0x7FFFFF] = 0;
}
}  // namespace

namespace {
// The load's field updates written out step by step, to check the packed
// stores of the inline path against.
void reference_load_timing(CpuContext* c, u32 dest, u32 mask, u64* charged) {
    if (c->countdown[c->consume_index]) c->countdown[c->consume_index]--;
    else *charged += 1;
    for (u32 r = 1; r < 32; ++r)
        if (mask & (1u << r)) c->countdown[r] = 0;
    u32 p = c->pending_load_reg;
    u32 j = dest == p ? 0 : p;
    c->countdown[j] = (u8)c->load_latency;
    c->last_load_reg = (u8)j;
    u32 h = c->consume_index;
    c->pending_load_reg = 32;
    c->countdown[(j & 31) | h] = 0;
    c->consume_index = 0;
    c->load_latency = 5;
    *charged += c->last_load_reg == 32 ? 7 : 5;
    c->pending_load_reg = (u8)dest;
}

TEST_F(Timing, LoadFieldsMatchTheStepByStepRule) {
    u32 seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int n = 0; n < 4000; ++n) {
        CpuContext a;
        std::memset(&a, 0, sizeof a);
        for (u8& cd : a.countdown) cd = (u8)(next() % 4 == 0 ? next() % 7 : 0);
        a.consume_index = (u8)(next() % 32);
        a.last_load_reg = (u8)(next() % 33);
        a.pending_load_reg = (u8)(next() % 4 == 0 ? 32 : next() % 33);
        a.load_latency = next() % 300;
        u32 dest = next() % 3 == 0 ? a.pending_load_reg : next() % 33;
        u32 mask = (1u << (next() % 32)) | (dest < 32 ? 1u << dest : 0);
        CpuContext b = a;
        u64 want = 0;
        reference_load_timing(&b, dest, mask, &want);
        u64 before = now();
        cpu_tu_load32(&a, 0x80000100u, dest, mask);
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "case " << n;
        ASSERT_EQ(now() - before, want) << "case " << n;
    }
}
}  // namespace
