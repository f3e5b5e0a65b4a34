// The idle-loop skip: when a poll site repeats with no store, no I/O, a
// constant period and steady registers, whole periods up to the next event
// are charged at once.
#include <gtest/gtest.h>

#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "core/time/charge.h"
#include "core/time/clock.h"
#include "core/time/idle_skip.h"
#include "core/time/irq.h"
#include "core/time/vblank.h"
#include "core/exc/exc.h"
#include "core/exc/quiet_poll.h"
#include "core/exc/savestate_port.h"
#include "tests/support/clock_fixture.h"
#include "tests/support/guest_machine.h"

namespace {

constexpr u32 SITE = 0x80010040;

class IdleSkip : public ::testing::Test {
protected:
    CpuContext ctx;
    void SetUp() override {
        clock_fixture_reset();
        std::memset(&ctx, 0, sizeof ctx);
        ctx.pending_load_reg = CPU_NO_REG;
        mem_set_cop0_status_ref(&ctx.cop0[COP0_STATUS]);
        irq_mask = 0;   // only the VBlank bounds a skip
        clock_set_idle_skip(true);
        clock_charge(1);   // the devices have run once: a real deadline
        clock_idle_skip_reset(cycle_counter);
    }
    void TearDown() override {
        clock_set_idle_skip(false);
        mem_set_cop0_status_ref(nullptr);
    }
    // Moves the clock so that the VBlank is `cycles` away.
    void vblank_in(u32 cycles) {
        clock_sync_for_io();
        const u32 now = clock_cycles_to_vblank();
        ASSERT_GT(now, cycles);
        clock_charge(now - cycles);
        ASSERT_EQ(clock_cycles_to_vblank(), cycles);
    }
    // One loop period, then the poll's check; the cycles it skipped.
    u64 poll(u32 period, u32 site = SITE) {
        clock_charge(period);
        const u64 before = cycle_counter;
        clock_idle_skip_check(&ctx, site);
        return cycle_counter - before;
    }
};

// Polled every 100 cycles with the VBlank 10,050 cycles after the sixth
// check: that check (the fourth with the same period) skips 101 periods.
TEST_F(IdleSkip, SteadyLoopSkipsWholePeriodsToTheNextEvent) {
    vblank_in(10050 + 600);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(poll(100), 0u) << "check " << i;
    EXPECT_EQ(poll(100), 10100u);
    EXPECT_EQ(clock_idle_skip_stats().last_period, 100u);
    // After a skip the pattern needs three confirmations again.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(poll(100), 0u);
}

TEST_F(IdleSkip, CountdownRegisterStopsOnePeriodShortOfItsEnd) {
    vblank_in(200000);
    ctx.gpr[9] = 10;
    u64 skipped = 0;
    for (int i = 0; i < 6 && !skipped; ++i) {
        skipped = poll(50);
        if (!skipped) ctx.gpr[9]--;
    }
    // Five polls ran the loop down from 10 to 5; the sixth skips 4.
    EXPECT_EQ(skipped, 200u);
    EXPECT_EQ(ctx.gpr[9], 1u);
}

TEST_F(IdleSkip, LoopsThatAreNotWaitingAreNeverSkipped) {
    struct Case {
        const char* what;
        u32 period;
        void (*between)(CpuContext*);
    } cases[] = {
        {"a store every period", 100, [](CpuContext*) { mem_write32(0x80100000, 1); }},
        {"an I/O access every period", 100, [](CpuContext*) { (void)mem_read32(0x1F801070); }},
        {"a register counting up", 100, [](CpuContext* c) { c->gpr[8]++; }},
        {"two registers changing", 100, [](CpuContext* c) { c->gpr[8]--, c->gpr[9]--; }},
        {"HI changing", 100, [](CpuContext* c) { c->hi++; }},
        {"a period above 0x8000", 40000, [](CpuContext*) {}},
    };
    for (const Case& c : cases) {
        SetUp();
        vblank_in(500000);
        u64 skipped = 0;
        for (int i = 0; i < 10; ++i) {
            c.between(&ctx);
            skipped += poll(c.period);
        }
        EXPECT_EQ(skipped, 0u) << c.what;
    }
}

// The sixth check finds the VBlank closer than one period: no skip. The
// next check (after the VBlank) skips without confirming the pattern again.
TEST_F(IdleSkip, NearEventSkipsNothingButKeepsThePattern) {
    vblank_in(6500);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(poll(1000), 0u) << "check " << i;
    clock_charge(1000);
    clock_sync_for_io();
    const u32 next = clock_cycles_to_vblank();
    const u64 before = cycle_counter;
    clock_idle_skip_check(&ctx, SITE);
    EXPECT_EQ(cycle_counter - before, (next + 999) / 1000 * 1000u);
}

TEST_F(IdleSkip, OffSettingAndAnotherSiteStopDetection) {
    vblank_in(200000);
    clock_set_idle_skip(false);
    u64 skipped = 0;
    for (int i = 0; i < 8; ++i) skipped += poll(100);
    EXPECT_EQ(skipped, 0u);
    clock_set_idle_skip(true);
    for (int i = 0; i < 8; ++i) skipped += poll(100, i % 2 ? SITE : SITE + 8);
    EXPECT_EQ(skipped, 0u) << "alternating sites";
    lockstep_mode = 1;
    for (int i = 0; i < 8; ++i) skipped += poll(100);
    lockstep_mode = 0;
    EXPECT_EQ(skipped, 0u) << "while the lockstep recorder runs";
}

// A netplay session and the rollback self-check turn the skip off
// whatever the setting says: their replays must take the run's timing.
TEST_F(IdleSkip, NetplayAndTheSelfCheckTurnTheSkipOff) {
    struct Case {
        const char* what;
        SaveStatePort port;
    } cases[] = {
        {"netplay session", {nullptr, nullptr, nullptr, nullptr, [] { return 1; }, nullptr, nullptr}},
        {"rollback self-check", {nullptr, nullptr, nullptr, [] { return true; }, nullptr, nullptr, nullptr}},
    };
    for (const Case& c : cases) {
        SetUp();
        vblank_in(200000);
        savestate_install_port(&c.port);
        EXPECT_FALSE(clock_idle_skip_enabled()) << c.what;
        u64 skipped = 0;
        for (int i = 0; i < 8; ++i) skipped += poll(100);
        savestate_install_port(nullptr);
        EXPECT_EQ(skipped, 0u) << c.what;
        EXPECT_TRUE(clock_idle_skip_enabled()) << c.what << " ended";
    }
}

}  // namespace

namespace {

// Exception delivery takes the setting at its first poll after a reset and
// runs the check at every poll that finds nothing pending.
TEST(IdleSkipDelivery, PollsWithNothingPendingRunTheCheck) {
    GuestMachine m;
    m.reset("idle_skip_delivery");
    clock_set_idle_skip(true);
    exc_reset();
    irq_mask = 0;
    const u64 skips = clock_idle_skip_stats().skips;
    for (int i = 0; i < 8; ++i) {
        clock_charge(100);
        exc_safe_point(&m.ctx, SITE);
    }
    EXPECT_GT(clock_idle_skip_stats().skips, skips);
    clock_set_idle_skip(false);
    mem_set_cop0_status_ref(nullptr);
}

// The poll test translated block ends make: with the skip on, a poll at a
// site the detector does not track only starts it over and is counted as a
// quiet poll; polls repeating the tracked site take the full poll, which
// skips on the sixth check as a direct check would.
TEST(IdleSkipDelivery, BlockEndPollsStartOverInlineAndSkipInTheFullPoll) {
    GuestMachine m;
    m.reset("idle_skip_block_end");
    clock_set_idle_skip(true);
    exc_reset();
    irq_mask = 0;
    auto block_end = [&](u32 site) {
        clock_charge(100);
        if (!exc_take_quiet_poll(&m.ctx, site)) exc_safe_point(&m.ctx, site);
    };
    block_end(SITE);   // the first poll decides the setting
    const u64 quiet = exc_quiet_polls;
    block_end(SITE + 8);
    EXPECT_EQ(idle_skip_site, SITE + 8);
    EXPECT_EQ(exc_quiet_polls, quiet + 1) << "a new site is a quiet poll";
    const u64 skips = clock_idle_skip_stats().skips;
    u64 before = cycle_counter;
    for (int i = 1; i <= 5; ++i) block_end(SITE);
    EXPECT_EQ(cycle_counter - before, 500u) << "five checks, no skip";
    before = cycle_counter;
    block_end(SITE);
    EXPECT_EQ(clock_idle_skip_stats().skips, skips + 1);
    EXPECT_GT(cycle_counter - before, 100u);
    clock_set_idle_skip(false);
    mem_set_cop0_status_ref(nullptr);
}

}  // namespace
