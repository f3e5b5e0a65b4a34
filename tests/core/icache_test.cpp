// The instruction-cache timing model: what a fetch costs and which tags it
// fills, uncached code, the switch, and stores made while the cache is
// isolated.
#include <gtest/gtest.h>

#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/cpu/icache.h"
#include "core/time/clock.h"
#include "platform/switches.h"
#include "tests/support/clock_fixture.h"

namespace {

// Both bits are needed for a tag write: the last loop of IsolatedStoresWriteTagsNotMemory tries
// 0x800 and 0x004 alone, and neither changes a tag.
constexpr u32 CACHE_ON_TAG_TEST = 0x804;   // code cache enabled, tag test mode

// The clock, the tags and the switches are globals that outlive a test, so they are set up again
// before each one.
class ICache : public ::testing::Test {
protected:
    CpuContext ctx;
    void SetUp() override {
        clock_fixture_reset();
        // Puts the next event out of reach, so a fetch moves the clock by its own cost only.
        next_event_deadline = ~0ull;
        std::memset(&ctx, 0, sizeof ctx);
        ctx.pending_load_reg = CPU_NO_REG;
        runtime_switches.icache = true;
        cpu_icache_reset();
    }
    // Runs even when an ASSERT ends a test early, so a replay flag left set cannot reach the next
    // test.
    void TearDown() override {
        runtime_switches.icache = true;
        cpu_icache_reset();
        lockstep_replay_active = 0;
    }
    // Measures the cost as clock movement, so it includes the scaling by clock_ratio.
    u64 fetch(u32 pc) {
        const u64 before = clock_now();
        cpu_ifetch(&ctx, pc);
        return clock_now() - before;
    }
    // There is one tag per word, 1024 in all, holding the word's full address. Addresses 4096
    // bytes apart share an entry: 0x80010000 and 0x80011000 both use index 0.
    bool valid(u32 pc) const { return icache_tags[(pc >> 2) & 0x3FF] == pc; }
};

TEST_F(ICache, FetchesCostTheirMissAndFillFromTheFetchedWord) {
    // A miss costs 3 cycles plus one for each word from the fetched one to the end of its 4-word
    // line: word 2 costs 3 + 2 = 5, word 0 costs 3 + 4 = 7. The steps share one cache, so their
    // order matters.
    struct Step {
        u32 pc;
        u64 cost;
    } steps[] = {
        {0x80010008, 5},   // word 2 of an invalid line
        {0x8001000C, 0},   // word 3 came with it
        {0x80010000, 7},   // word 0 did not: a new miss refills the whole line
        {0x80010004, 0},
        {0x80010008, 0},
        {0x8001000C, 0},   // the refill from word 0 validated the whole line
    };
    for (const Step& s : steps) EXPECT_EQ(fetch(s.pc), s.cost) << std::hex << s.pc;
    EXPECT_TRUE(valid(0x80010000) && valid(0x8001000C));
    EXPECT_EQ(fetch(0x80011000), 7u) << "another address with the same index";
    EXPECT_FALSE(valid(0x80010000));
    EXPECT_EQ(fetch(0x00010000), 7u) << "KUSEG is another tag than KSEG0";
}

TEST_F(ICache, UncachedFetchesCostFourEveryTimeAndKeepTheTags) {
    u32 before[1024];
    std::memcpy(before, icache_tags, sizeof before);
    // Repeats one address: if the fetch filled a tag, the second pass would be a hit.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fetch(0xBFC00000), 4u);
    EXPECT_EQ(fetch(0xA0010000), 4u);
    EXPECT_EQ(std::memcmp(before, icache_tags, sizeof before), 0);
}

TEST_F(ICache, MissDropsThePendingLoadCountdownOfTheConsumedRegister) {
    ctx.consume_index = 8;
    ctx.countdown[8] = 3;
    fetch(0x80020000);
    EXPECT_EQ(ctx.countdown[8], 0);
    EXPECT_EQ(ctx.consume_index, 0);
    ctx.consume_index = 8;
    ctx.countdown[8] = 3;
    // Word 1 was filled by the miss on word 0 above.
    fetch(0x80020004);   // a hit leaves it
    EXPECT_EQ(ctx.countdown[8], 3);
}

TEST_F(ICache, SwitchOffAndReplayChargeNothing) {
    runtime_switches.icache = false;
    cpu_icache_reset();
    EXPECT_EQ(fetch(0x80030000), 0u);
    EXPECT_EQ(fetch(0xBFC00000), 0u);
    runtime_switches.icache = true;
    cpu_icache_reset();
    // Set without cpu_icache_enter_replay, so the model stays idle: no cost and no tag filled. The
    // last test sets the flag after entering and gets a working model.
    lockstep_replay_active = 1;
    EXPECT_EQ(fetch(0x80030000), 0u);
    EXPECT_FALSE(valid(0x80030000));
    lockstep_replay_active = 0;
}

TEST_F(ICache, ClockRatioScalesMissCosts) {
    // Half of the 0x10000 put back below, which is the one-to-one ratio.
    clock_ratio = 0x8000;
    EXPECT_EQ(fetch(0x80040000), 3u);   // 7 / 2, the half carried
    EXPECT_EQ(fetch(0x80040010), 4u);   // 3.5 + 0.5
    clock_ratio = 0x10000;
    clock_ratio_carry = 0;
}

// In tag test mode bit k of the stored value decides whether word k of the line is valid, so 0x5
// keeps words 0 and 2. At byte lane 1 the value 0x1 becomes 0x100, whose low four bits are 0, and
// the whole line is dropped.
TEST_F(ICache, IsolatedStoresWriteTagsNotMemory) {
    struct Case {
        const char* what;
        u32 control, address, value;
        u32 valid_words;   // bit k: word k of the line valid afterwards
    } cases[] = {
        {"tag test, value 0xF", CACHE_ON_TAG_TEST, 0x80050010, 0xF, 0xF},
        {"tag test, value 0 invalidates", CACHE_ON_TAG_TEST, 0x80050010, 0, 0},
        {"tag test, value 0x5", CACHE_ON_TAG_TEST, 0x80050010, 0x5, 0x5},
        {"tag test, byte lane 1 shifts the value", CACHE_ON_TAG_TEST, 0x80050011, 0x1, 0},
        {"no tag test: invalidates", 0x800 | 1, 0x80050010, 0xF, 0},
    };
    for (const Case& c : cases) {
        // Makes the whole line valid first, so that dropped words show.
        for (u32 k = 0; k < 4; ++k) icache_tags[((0x80050010u >> 2) + k) & 0x3FF] = 0x80050010u + 4 * k;
        cpu_icache_isolated_store(c.control, c.address, c.value);
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(valid(0x80050010u + 4 * k), ((c.valid_words >> k) & 1) != 0) << c.what << " word " << k;
    }
    // Stores that change nothing: the cache off, or no mode bits.
    for (u32 control : {0x004u, 0x800u}) {
        // The value 0 would invalidate the line if the store took effect, so tags that survive
        // prove it was ignored.
        for (u32 k = 0; k < 4; ++k) icache_tags[((0x80050010u >> 2) + k) & 0x3FF] = 0x80050010u + 4 * k;
        cpu_icache_isolated_store(control, 0x80050010, 0);
        EXPECT_TRUE(valid(0x80050010) && valid(0x8005001C)) << std::hex << control;
    }
}

// The three addresses share tag index 0, so each fill evicts the one before and that single entry
// shows which set of tags is in use.
TEST_F(ICache, ReplayRunsAgainstTheSnapshotAndLeavesTheLiveTags) {
    fetch(0x80060000);
    EXPECT_FALSE(cpu_icache_enter_replay()) << "no snapshot yet";
    ASSERT_TRUE(cpu_icache_snapshot());
    // Only one snapshot can be held; another is refused until the replay is left or discarded.
    EXPECT_FALSE(cpu_icache_snapshot());
    fetch(0x80070000);                          // live cache moves on
    ASSERT_TRUE(cpu_icache_enter_replay());
    EXPECT_TRUE(valid(0x80060000));
    EXPECT_FALSE(valid(0x80070000)) << "the replay sees the snapshot";
    lockstep_replay_active = 1;
    fetch(0x80080000);
    EXPECT_TRUE(valid(0x80080000)) << "entered replay runs the model";
    lockstep_replay_active = 0;
    // Brings back the live tags as they were on entry, not as they were at the snapshot, and drops
    // what the replay filled.
    cpu_icache_leave_replay();
    EXPECT_TRUE(valid(0x80070000));
    EXPECT_FALSE(valid(0x80080000));
    ASSERT_TRUE(cpu_icache_snapshot());
    cpu_icache_discard_replay();
    EXPECT_TRUE(cpu_icache_snapshot()) << "discard returns to idle";
    // Leaves no snapshot behind for a later test.
    cpu_icache_discard_replay();
}

}  // namespace
