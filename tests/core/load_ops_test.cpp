// Load operations: issue step plus access cost by region, the overlap that
// follows, the three switches and the cycle-charging steps.
#include "core/cpu/load_ops.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/time/charge.h"
#include "core/time/clock.h"
#include "core/abi/cpu_context.h"
#include "core/abi/cpu_timing.h"
#include "core/bus/mem_diag.h"
#include "core/bus/memory.h"
#include "platform/env.h"
#include "tests/support/clock_fixture.h"
#include "platform/switches.h"

namespace {

// Measures what a guest load costs by reading the clock around it, and checks the timing fields it
// leaves in the CPU context. Those fields carry over from one load or issue step to the next, so
// the order of calls within a test is part of the expected numbers. Tests that change a switch set
// the environment, read the switches and then reread the load timing. Others check that the value
// loaded is the bus's, both with direct RAM access and with an observer armed on the bus.
constexpr u32 R_BASE = 4, R_DEST = 8, R_DEST2 = 9, R_OTHER = 10;
constexpr u32 bit(u32 r) { return 1u << r; }

class LoadOps : public ::testing::Test {
protected:
    CpuContext ctx{};
    void SetUp() override {
        clock_fixture_reset();
        // A value inherited from the shell would change the expected cycles. The variables are
        // removed before the two reads that follow, which pick up the defaults.
        for (const char* name : {"PSX_LOAD_DELAY", "PSX_MMIO_WAIT", "PSX_POLL_PROOF"}) env_unset(name);
        runtime_switches_read();
        mem_load_timing_reread_settings();
        clock_add_cycles(1);   // a known deadline
        // CPU_NO_REG in both fields means no load came before, so the first load of a test pays
        // the extra 2 cycles.
        ctx.pending_load_reg = CPU_NO_REG;
        ctx.last_load_reg = CPU_NO_REG;
        translated_depth = 1;   // as called from translated code: charges batch
    }
    void TearDown() override {
        translated_depth = 0;
        for (const char* name : {"PSX_LOAD_DELAY", "PSX_MMIO_WAIT", "PSX_POLL_PROOF"}) env_unset(name);
        runtime_switches_read();
        mem_load_timing_reread_settings();
        clock_fixture_reset();
    }
    u64 load(u32 address, u32 width, u32 dest = R_DEST) {
        const u64 before = clock_now();
        // The mask names the registers the instruction uses, here its base and its destination,
        // for the issue step inside the load.
        if (width == 4) mem_load32_slow(&ctx, address, dest, bit(R_BASE) | bit(dest));
        if (width == 2) mem_load16_slow(&ctx, address, dest, bit(R_BASE) | bit(dest));
        if (width == 1) mem_load8(&ctx, address, dest, bit(R_BASE) | bit(dest));
        return clock_now() - before;
    }
    u64 issue(u32 mask) {
        const u64 before = clock_now();
        cpu_tu_issue(&ctx, mask);
        return clock_now() - before;
    }
};

TEST_F(LoadOps, AccessCostByRegion) {
    // The latency is the cost without the issue cycle and the closing 2: a RAM word costs 8 and
    // leaves 8 - 1 - 2 = 5. The scratchpad costs the issue cycle alone and leaves 0.
    struct Case { const char* what; u32 address; u32 width; u64 cycles; u32 latency; };
    // Each load follows no load: issue 1 + base 2 + wait + 2.
    const Case cases[] = {
        {"RAM word", 0x80001000, 4, 1 + 2 + 3 + 2, 5},
        {"RAM mirror byte", 0xA0201001, 1, 1 + 2 + 3 + 2, 5},
        {"scratchpad", 0x1F800010, 4, 1, 0},
        {"SPU word", 0x1F801C00, 4, 1 + 2 + 36 + 2, 38},
        {"SPU halfword", 0x1F801DAA, 2, 1 + 2 + 16 + 2, 18},
        {"CD-ROM byte", 0x1F801801, 1, 1 + 2 + 6 + 2, 8},
        {"GPUSTAT", 0x1F801814, 4, 1 + 2 + 1 + 2, 3},
        {"I_STAT", 0x1F801070, 4, 1 + 2 + 1 + 2, 3},
        {"root counter", 0x1F801120, 2, 1 + 2 + 1 + 2, 3},
        {"memory control beyond 0x1F801023", 0x1F801024, 4, 1 + 2 + 2, 2},
        {"BIOS ROM", 0xBFC00000, 4, 1 + 2 + 2, 2},
        {"KSEG2", 0xFFFE0130, 4, 1 + 2 + 2, 2},
    };
    for (const Case& c : cases) {
        // Without this reset each row would follow the load of the row before and would cost 2
        // cycles less, or overlap its latency.
        ctx.last_load_reg = CPU_NO_REG;
        ctx.pending_load_reg = CPU_NO_REG;
        ctx.consume_index = 0;
        std::memset(ctx.countdown, 0, sizeof ctx.countdown);
        EXPECT_EQ(load(c.address, c.width), c.cycles) << c.what;
        EXPECT_EQ(ctx.load_latency, c.latency) << c.what;
        EXPECT_EQ(ctx.pending_load_reg, R_DEST) << c.what;
    }
}

TEST_F(LoadOps, MmioWaitOffMakesDeviceRegistersFree) {
    env_set("PSX_MMIO_WAIT", "0");
    runtime_switches_read();
    mem_load_timing_reread_settings();
    // The SPU word loses its wait of 36 and costs 5 instead of 41, the same as a region with no
    // wait.
    EXPECT_EQ(load(0x1F801C00, 4), 1u + 2 + 2);
    EXPECT_EQ(ctx.load_latency, 2u);
}

// The sequence seen by guest code: a RAM load through the slow path, then
// ordinary instructions doing their inline issue step.
TEST_F(LoadOps, LoadOverlapSequence) {
    EXPECT_EQ(load(0x80001000, 4), 8u) << "1 issue + 7 access after no load";
    EXPECT_EQ(issue(bit(R_OTHER)), 1u) << "retires the load";
    // The load left a latency of 5, which hides the cost of five instructions that do not use its
    // result. The sixth pays its cycle again.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(issue(bit(R_OTHER)), 0u) << "overlapped instruction " << i;
    EXPECT_EQ(issue(bit(R_OTHER)), 1u);
}

TEST_F(LoadOps, SecondOfTwoLoadsCostsSix) {
    EXPECT_EQ(load(0x80001000, 4, R_DEST), 8u);
    // The closing 2 is charged after no load, so a load right behind another pays 1 + 2 + 3 = 6.
    EXPECT_EQ(load(0x80001004, 4, R_DEST2), 6u) << "1 issue + 5 access";
}

TEST_F(LoadOps, SameDestinationCancelsThePendingLatency) {
    load(0x80001000, 4, R_DEST);
    // The first load's latency is still pending when its register is loaded again, so it must not
    // be left in that register's countdown.
    load(0x80001004, 4, R_DEST);
    EXPECT_EQ(ctx.last_load_reg, 0) << "entry 0 received the older load's latency";
    EXPECT_EQ(ctx.countdown[R_DEST], 0);
}

TEST_F(LoadOps, Cop2LoadHasNoIssueStep) {
    const u64 before = clock_now();
    mem_load_cop2_word(&ctx, 0x80001000);
    // A coprocessor load has base 1 in place of 2 and no issue cycle: 1 + 3 + 2 = 6. Its latency
    // of 4 leaves out the closing 2.
    EXPECT_EQ(clock_now() - before, 1u + 3 + 2);
    EXPECT_EQ(ctx.load_latency, 4u);
    EXPECT_EQ(ctx.pending_load_reg, CPU_NO_REG);
    // Naming a register here makes the next load count as following another, so the 2 is dropped
    // and 4 remains.
    ctx.last_load_reg = R_DEST;
    const u64 again = clock_now();
    mem_load_cop2_word(&ctx, 0x80001000);
    EXPECT_EQ(clock_now() - again, 4u);
}

TEST_F(LoadOps, LoadDelayOffChargesNothingAndKeepsTheFields) {
    env_set("PSX_LOAD_DELAY", "0");
    runtime_switches_read();
    mem_load_timing_reread_settings();
    // Nonzero fields make the comparison below meaningful: an issue step that still ran could use
    // up this countdown.
    ctx.countdown[3] = 2;
    ctx.consume_index = 3;
    const CpuContext before = ctx;
    EXPECT_EQ(load(0x80001000, 4), 0u);
    EXPECT_EQ(load(0x1F801C00, 4), 0u);
    mem_load_cop2_word(&ctx, 0x80001000);
    // The one cycle is the charge made in SetUp; the three loads added nothing.
    EXPECT_EQ(clock_now(), 1u);
    EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0);
    EXPECT_FALSE(mem_load_delay_enabled());
}

TEST_F(LoadOps, PollProofChargesRamLoadsOnly) {
    env_set("PSX_POLL_PROOF", "8");
    runtime_switches_read();
    mem_load_timing_reread_settings();
    EXPECT_EQ(load(0x80001000, 4), 8u + 8);
    // Following a load, GPUSTAT costs 1 + 2 + 1 = 4. The 8 extra cycles would show here if they
    // applied to I/O.
    EXPECT_EQ(load(0x1F801814, 4), 1u + 2 + 1) << "right after a load; I/O loads are not poll-proofed";
}

TEST_F(LoadOps, HalfClockRatioChargesOneCycleForTwo) {
    // The ratio is a 16-bit fraction, so 0x8000 is one half. The first cycle charged leaves the
    // counter alone and its half is carried; the second completes a whole cycle and empties the
    // carry.
    clock_ratio = 0x8000;
    const u64 start = cycle_counter;
    cpu_tu_charge_settled(1);
    EXPECT_EQ(cycle_counter, start);
    cpu_tu_charge_settled(1);
    EXPECT_EQ(cycle_counter, start + 1);
    EXPECT_EQ(clock_ratio_carry, 0u);
    // A RAM load under the ratio: issue 1 and access 7 become 4 cycles.
    const u64 before = clock_now();
    load(0x80001000, 4);
    // The load's 8 cycles are halved as a total. The carry is 0 at this point, so no fraction from
    // before enters the result.
    EXPECT_EQ(clock_now() - before, 4u);
    EXPECT_EQ(cycle_batch, 0u) << "nothing is batched under a ratio";
}

TEST_F(LoadOps, ChargingSettlesTheBatchFirst) {
    const u64 start = cycle_counter;
    // The 20 batched cycles and the 5 new ones reach the counter together, and the limit drops to
    // 0 along with the batch.
    cycle_batch = 20;
    cycle_batch_limit = 64;
    cpu_tu_charge_settled(5);
    EXPECT_EQ(cycle_counter, start + 25);
    EXPECT_EQ(cycle_batch_limit, 0u);
    // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which would lose 2^32 cycles. The expected value
    // starts from a 64-bit counter, so it does not wrap itself.
    cycle_batch = 0xFFFFFFF0u;
    cpu_tu_charge_settled(0x20);
    EXPECT_EQ(cycle_counter, start + 25 + 0xFFFFFFF0u + 0x20) << "a wrapping sum is charged in two parts";
    EXPECT_EQ(cycle_batch, 0u);
}

TEST_F(LoadOps, ByteAndCop2LoadsReadRamWithOrWithoutTheBus) {
    u8* r = mem_get_ram();
    const u8 word[4] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(r + 0x1000, word, 4);
    // 0x80201002 lies 2 MB above 0x80001002 and reaches the same RAM byte, the third of the word.
    EXPECT_EQ(mem_load8(&ctx, 0x80201002, R_DEST, 0), 0x33u) << "RAM mirror through the fast path";
    EXPECT_EQ(mem_load_cop2_word(&ctx, 0x00001000), 0x44332211u);
    mem_set_observer_armed(MEM_OBS_RECORD, true);   // the bus must see the access
    EXPECT_EQ(mem_load8(&ctx, 0x80001003, R_DEST, 0), 0x44u);
    EXPECT_EQ(mem_load_cop2_word(&ctx, 0x80001000), 0x44332211u);
    mem_set_observer_armed(MEM_OBS_RECORD, false);
    std::memset(r + 0x1000, 0, 4);
}

// The word and halfword loads read RAM themselves where nothing watches the
// bus; the value is the bus's in every case, a misaligned access at the very
// end of RAM wrapping to its start as on the bus.
TEST_F(LoadOps, WordAndHalfwordLoadsReadWhatTheBusReads) {
    u8* r = mem_get_ram();
    const u32 end = mem_get_ram_size();
    const u8 word[4] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(r + 0x1000, word, 4);
    // Bytes on both sides of the wrap make the order visible. A word at end - 2 reads 55 66 77 88,
    // giving 0x88776655, and a halfword at end - 1 reads 66 77, giving 0x7766.
    r[end - 2] = 0x55;
    r[end - 1] = 0x66;
    r[0] = 0x77;
    r[1] = 0x88;
    struct Case {
        u32 address, width, value;
    };
    // The value for 0x80001001 is read from the bus here, before an observer is armed, since it
    // takes in a byte the test did not set.
    const Case cases[] = {
        {0x80001000, 4, 0x44332211u}, {0x80201000, 4, 0x44332211u}, {0xA0001002, 2, 0x4433u},
        {0x80001001, 4, mem_read32(0x80001001)}, {0x80000000 + end - 2, 4, 0x88776655u},
        {0x80000000 + end - 1, 2, 0x7766u},
    };
    // The first round lets the loads read RAM directly; the second forces them through the bus.
    // The same table must hold for both.
    for (bool recorded : {false, true}) {
        mem_set_observer_armed(MEM_OBS_RECORD, recorded);   // the bus must see the access
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.address << " width " << c.width << " recorded " << recorded);
            const u32 v = c.width == 4 ? mem_load32_slow(&ctx, c.address, R_DEST, 0) : mem_load16_slow(&ctx, c.address, R_DEST, 0);
            EXPECT_EQ(v, c.value);
            EXPECT_EQ(v, c.width == 4 ? mem_read32(c.address) : mem_read16(c.address));
        }
    }
    mem_set_observer_armed(MEM_OBS_RECORD, false);
    std::memset(r + 0x1000, 0, 4);
    // These bytes lie outside the word cleared above, and guest RAM outlives the test.
    r[end - 2] = r[end - 1] = r[0] = r[1] = 0;
}

// Outside translated code the load's issue cycle is settled with its access
// cost: the same cycles, nothing left in the batch.
TEST_F(LoadOps, OutsideTranslatedCodeALoadSettlesItsIssueCycleWithItsCost) {
    translated_depth = 0;
    EXPECT_EQ(load(0x80001000, 4), 8u) << "issue 1 + base 2 + RAM 3 + after no load 2";
    EXPECT_EQ(cycle_batch, 0u);
    // A halfword in RAM waits as long as a word: 1 + 2 + 3 = 6, without the closing 2.
    EXPECT_EQ(load(0x80001004, 2, R_DEST2), 6u) << "after a load";
    EXPECT_EQ(cycle_batch, 0u);
}

}  // namespace
