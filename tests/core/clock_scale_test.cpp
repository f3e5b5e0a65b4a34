// The guest cycle scale: the ratio a divisor gives, the carry between
// scaled charges, the gate conditions and the enable switch, and the
// save-state payload.
#include <gtest/gtest.h>

#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/time/charge.h"
#include "core/time/clock_scale.h"
#include "tests/support/clock_fixture.h"

namespace {

u8 s_ram[64];
// Maps guest addresses onto 64 bytes: 0x80000010 reads s_ram[0x10]. Accesses have to be naturally
// aligned, or a wide one near offset 63 would run past the end. Starting from v = 0 leaves the
// upper bytes zero for narrow sizes.
u32 read_ram(u32 address, u32 size) {
    u32 v = 0;
    std::memcpy(&v, s_ram + (address & 63), size);
    return v;
}

class ClockScale : public ::testing::Test {
protected:
    // The enable requirement and the conditions are removed first, because either could hold the
    // ratio at 1.0 whatever divisor is set.
    void SetUp() override {
        clock_fixture_reset();
        std::memset(s_ram, 0, sizeof s_ram);
        clock_set_divisor_needs_enable(false);
        clock_clear_divisor_conditions();
        clock_set_condition_reader(read_ram);
        clock_set_divisor(1);
        // The largest possible deadline, so that no charge in these tests reaches an event.
        next_event_deadline = ~0ull;
    }
    void TearDown() override {
        clock_set_divisor_needs_enable(false);
        clock_clear_divisor_conditions();
        clock_set_condition_reader(nullptr);
        clock_set_divisor(1);
    }
    // Cycles one settled charge of n adds to the counter.
    u64 charge(u32 n) {
        const u64 before = cycle_counter;
        cpu_tu_charge_settled(n);
        return cycle_counter - before;
    }
};

TEST_F(ClockScale, DivisorGivesItsRatioAndOutOfRangeValuesAreClamped) {
    // The ratio is 16-bit fixed point, 0x10000 divided by the divisor and rounded down: 65536 / 3
    // gives 21845, which is 0x5555. Divisors are held to 1 through 64.
    struct Case {
        u32 n, divisor, ratio;
    } cases[] = {
        {0, 1, 0x10000}, {1, 1, 0x10000}, {2, 2, 0x8000}, {3, 3, 0x5555},
        {7, 7, 0x2492},  {64, 64, 0x400}, {65, 64, 0x400}, {1000, 64, 0x400},
    };
    for (const Case& c : cases) {
        clock_set_divisor(c.n);
        EXPECT_EQ(clock_get_divisor(), c.divisor) << c.n;
        EXPECT_EQ(clock_ratio, c.ratio) << c.n;
        EXPECT_EQ(clock_ratio_carry, 0u) << c.n;
    }
}

// N = 3: three charges of 1 add nothing and leave a carry of 0xFFFF; the
// fourth adds one cycle. Instructions of a loop thus take a third of the
// guest time while the clock's devices keep real time.
TEST_F(ClockScale, CarryCollectsFractionsBetweenCharges) {
    // Each charge adds 0x5555 to the carry and the part above bit 15 becomes cycles. Three make
    // 0xFFFF, just short of one; the fourth makes 0x15554, which is one cycle with 0x5554 left
    // over.
    clock_set_divisor(3);
    EXPECT_EQ(charge(1), 0u);
    EXPECT_EQ(charge(1), 0u);
    EXPECT_EQ(charge(1), 0u);
    EXPECT_EQ(clock_ratio_carry, 0xFFFFu);
    EXPECT_EQ(charge(1), 1u);
    clock_set_divisor(4);
    EXPECT_EQ(clock_ratio_carry, 0u) << "a new ratio starts without a carry";
    u64 total = 0;
    // 3 * 0x4000 = 0xC000, three quarters of a cycle per charge. The ratio for 4 is exact, so 400
    // charges give 300 with no rounding loss.
    for (int i = 0; i < 400; ++i) total += charge(3);
    EXPECT_EQ(total, 300u);
    // Translated code's batched charges take the same route.
    translated_depth = 1;
    // Measured with clock_now because batched charges need not have reached cycle_counter yet.
    const u64 before = clock_now();
    for (int i = 0; i < 400; ++i) cpu_tu_add_cycles(3);
    EXPECT_EQ(clock_now() - before, 300u);
    translated_depth = 0;
}

TEST_F(ClockScale, ConditionsAreCheckedWhenAdded) {
    // A condition needs a size of 1, 2 or 4, an address that is a multiple of that size, and a
    // place in main RAM; 0x80800000 is the first address after 8 MiB.
    struct Case {
        const char* what;
        u32 address, size, mask;
        bool accepted;
    } cases[] = {
        {"word in RAM", 0x80000010, 4, 0xFFFFFFFF, true},
        {"byte anywhere", 0x80000013, 1, 0xFF, true},
        {"half at an odd address", 0x80000011, 2, 0xFFFF, false},
        {"word not aligned", 0x80000012, 4, 0xFFFFFFFF, false},
        {"past main RAM", 0x80800000, 2, 0xFFFF, false},
        {"size 3", 0x80000010, 3, 0xFFFFFF, false},
    };
    for (const Case& c : cases) {
        clock_clear_divisor_conditions();
        EXPECT_EQ(clock_add_divisor_condition(c.address, c.size, 0, c.mask), c.accepted) << c.what;
    }
    clock_clear_divisor_conditions();
    // Eight conditions are the limit, and the refused ninth is otherwise valid, so only the full
    // table can be the reason.
    for (u32 i = 0; i < 8; ++i) EXPECT_TRUE(clock_add_divisor_condition(4 * i, 4, 0, 0));
    EXPECT_FALSE(clock_add_divisor_condition(0x40, 4, 0, 0)) << "a ninth";
}

TEST_F(ClockScale, RamGateFollowsItsConditionsAtEachEvaluation) {
    clock_set_divisor(4);
    EXPECT_EQ(clock_ratio, 0x4000u);
    // A byte condition with a wide mask: only the byte counts.
    ASSERT_TRUE(clock_add_divisor_condition(0x80000008, 1, 0x1234, 0xFFFFFFFF));
    EXPECT_EQ(clock_ratio, 0x10000u) << "adding a condition drops to 1.0 before any evaluation";
    // The value 0x1234 and the wide mask are cut to one byte, so 0x34 matches. The 0x77 next to it
    // would spoil the comparison if more than a byte were read.
    s_ram[8] = 0x34;
    s_ram[9] = 0x77;
    clock_evaluate_divisor_gate();
    EXPECT_EQ(clock_ratio, 0x4000u);
    ASSERT_TRUE(clock_add_divisor_condition(0x80000010, 2, 0x5, 0xF));
    // Only the low four bits are compared: 0xA5 & 0xF = 5 matches, and 0xA6 below gives 6 and
    // fails. The byte condition still holds then, but one failing condition is enough to bring the
    // divisor back to 1.
    s_ram[0x10] = 0xA5;
    clock_evaluate_divisor_gate();
    EXPECT_EQ(clock_get_effective_divisor(), 4u);
    s_ram[0x10] = 0xA6;
    clock_evaluate_divisor_gate();
    EXPECT_EQ(clock_get_effective_divisor(), 1u);
    EXPECT_EQ(clock_ratio, 0x10000u);
}

TEST_F(ClockScale, EnableSwitchGatesTheDivisor) {
    clock_set_divisor(2);
    // Takes effect at once: with the switch off the ratio is 1.0. The divisor of 2 is remembered
    // meanwhile, so enabling gives 0x8000 without setting it again.
    clock_set_divisor_needs_enable(true);
    EXPECT_EQ(clock_ratio, 0x10000u);
    clock_set_divisor_enabled(true);
    EXPECT_EQ(clock_ratio, 0x8000u);
    clock_set_divisor_enabled(false);
    EXPECT_EQ(clock_ratio, 0x10000u);
}

TEST_F(ClockScale, ChunkRoundTripsTheCarryAndTheGates) {
    clock_set_divisor(3);
    clock_set_divisor_needs_enable(true);
    clock_set_divisor_enabled(true);
    // Leaves 0x5555 in the carry, so that the saved chunk holds something other than zero there.
    charge(1);
    u8 chunk[CLOCK_DIVISOR_CHUNK_SIZE];
    ASSERT_EQ(clock_divisor_chunk_size(), sizeof chunk);
    clock_save_divisor_chunk(chunk);
    // The carry comes first, low byte first. The 1 at byte 4 is the enable switch; loading it back
    // is what returns the ratio to 0x5555 below.
    const u8 want[] = {0x55, 0x55, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(chunk, want, sizeof want), 0);

    // Turned off so that both outcomes show: the refused chunk leaves 0x10000, and the accepted
    // one turns the switch on again.
    clock_set_divisor_enabled(false);
    EXPECT_FALSE(clock_load_divisor_chunk(chunk, 11)) << "a short chunk";
    EXPECT_EQ(clock_ratio, 0x10000u) << "a refused chunk changes nothing";
    ASSERT_TRUE(clock_load_divisor_chunk(chunk, sizeof chunk));
    EXPECT_EQ(clock_ratio, 0x5555u);
    EXPECT_EQ(clock_ratio_carry, 0x5555u);

    // Into a run whose divisor is 1 the carry stays 0.
    clock_set_divisor(1);
    // The carry bytes here make 0x00AB1234. The chunk is accepted, but a ratio of 1.0 leaves no
    // fractions to carry, so the value is not taken over.
    const u8 carry_only[] = {0x34, 0x12, 0xAB, 0, 1, 0, 0, 0, 7, 0, 0, 0};
    ASSERT_TRUE(clock_load_divisor_chunk(carry_only, sizeof carry_only));
    EXPECT_EQ(clock_ratio_carry, 0u);
}

}  // namespace
