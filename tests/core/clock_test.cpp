// Event clock: charging modes, device order, deadline splitting, the
// periodic hook, the cycle override and the state-load resynchronisation.
#include "core/time/charge.h"
#include "core/time/clock.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/support/clock_fixture.h"

namespace {

// Scripted devices: each has at most one pending event at an absolute cycle
// and logs every step it is given with the counter at that moment.
struct Step {
    int device;
    u32 cycles;
    u64 counter_after;
};
std::vector<Step> g_steps;
std::vector<std::pair<int, u64>> g_fired;   // device, cycle of its event
u64 g_event_at[CLOCK_DEVICE_COUNT];          // 0 = none
u32 g_charge_from_step;                       // a device charges this much when stepped

template <int I>
void scripted_advance(u32 n) {
    g_steps.push_back({I, n, cycle_counter});
    if (g_event_at[I] && cycle_counter >= g_event_at[I]) {
        g_fired.push_back({I, cycle_counter});
        g_event_at[I] = 0;
    }
    if (I == 2 && g_charge_from_step) clock_add_cycles(g_charge_from_step);
}
template <int I>
u32 scripted_next(void) {
    if (!g_event_at[I]) return CLOCK_NO_EVENT;
    return g_event_at[I] > cycle_counter ? (u32)(g_event_at[I] - cycle_counter) : 0;
}
const ClockDevice k_scripted[CLOCK_DEVICE_COUNT] = {
    {scripted_advance<0>, scripted_next<0>}, {scripted_advance<1>, scripted_next<1>},
    {scripted_advance<2>, scripted_next<2>}, {scripted_advance<3>, scripted_next<3>},
    {scripted_advance<4>, scripted_next<4>}, {scripted_advance<5>, scripted_next<5>},
};

// Step sizes seen by device 0 (every step reaches all six devices).
std::vector<u32> step_sizes(void) {
    std::vector<u32> out;
    for (const Step& s : g_steps)
        if (s.device == 0) out.push_back(s.cycles);
    return out;
}

class Clock : public ::testing::Test {
protected:
    void SetUp() override {
        clock_fixture_reset();
        g_steps.clear();
        g_fired.clear();
        for (u64& e : g_event_at) e = 0;
        g_charge_from_step = 0;
        clock_set_devices(k_scripted);
    }
    void TearDown() override { clock_fixture_reset(); }
};

TEST_F(Clock, DevicesAreSteppedInTheFixedOrder) {
    clock_add_cycles(10);
    ASSERT_EQ(g_steps.size(), 6u);
    for (int i = 0; i < CLOCK_DEVICE_COUNT; ++i) {
        EXPECT_EQ(g_steps[i].device, i) << "SIO0, CD-ROM, DMA, root counters, VBlank, SPU";
        EXPECT_EQ(g_steps[i].cycles, 10u);
        EXPECT_EQ(g_steps[i].counter_after, 10u) << "the counter moves before the devices step";
    }
}

TEST_F(Clock, LongChargeIsSplitOnEveryDeviceEvent) {
    clock_add_cycles(1);   // first charge: deadline unknown, runs at once
    g_steps.clear();
    g_event_at[1] = 101;   // CD-ROM event
    g_event_at[3] = 251;   // root counter event
    clock_schedule_next_event();
    EXPECT_EQ(next_event_deadline, 101u);
    clock_add_cycles(999);   // crosses the deadline by far: one event run
    EXPECT_EQ(step_sizes(), (std::vector<u32>{99, 1, 149, 1, 749}));
    ASSERT_EQ(g_fired.size(), 2u);
    EXPECT_EQ(g_fired[0], std::make_pair(1, u64{101})) << "each event lands on its own cycle";
    EXPECT_EQ(g_fired[1], std::make_pair(3, u64{251}));
    EXPECT_EQ(cycle_counter, 1000u) << "the run ends with the counter unchanged";
    EXPECT_EQ(clock_events_done_at(), 1000u);
}

TEST_F(Clock, DeadlineIsCappedAtSixteenKiloCycles) {
    clock_add_cycles(5);
    EXPECT_EQ(next_event_deadline, 5u + CLOCK_MAX_STEP) << "no device reports an event";
    g_event_at[4] = 5 + 20000;
    clock_schedule_next_event();
    EXPECT_EQ(next_event_deadline, 5u + CLOCK_MAX_STEP);
    g_event_at[5] = 5 + 300;
    clock_schedule_next_event();
    EXPECT_EQ(next_event_deadline, 5u + 300);
    g_event_at[0] = 5;   // already due: the deadline is still at least one cycle ahead
    clock_schedule_next_event();
    EXPECT_EQ(next_event_deadline, 6u);
}

TEST_F(Clock, ChargesBelowTheDeadlineDoNotStep) {
    clock_add_cycles(1);
    g_steps.clear();
    clock_add_cycles(CLOCK_MAX_STEP - 1);
    EXPECT_TRUE(g_steps.empty());
    clock_add_cycles(1);
    EXPECT_EQ(step_sizes(), (std::vector<u32>{CLOCK_MAX_STEP}));
}

TEST_F(Clock, UnknownDeadlineRunsOnTheNextCharge) {
    clock_add_cycles(100);
    g_steps.clear();
    next_event_deadline = 0;   // as after a reset or a state load
    clock_add_cycles(1);
    EXPECT_EQ(step_sizes(), (std::vector<u32>{1}));
}

TEST_F(Clock, ChargeFromInsideADeviceStepOnlyCounts) {
    g_charge_from_step = 5;
    clock_add_cycles(10);
    EXPECT_EQ(step_sizes(), (std::vector<u32>{10})) << "no nested event run";
    EXPECT_EQ(cycle_counter, 15u);
    EXPECT_EQ(events_running, 0);
}

TEST_F(Clock, PeriodicHookCountsWholePeriods) {
    static std::vector<std::pair<u64, u32>> calls;
    calls.clear();
    clock_set_periodic_hook(100, [](u64 now, u32 periods) { calls.push_back({now, periods}); });
    clock_add_cycles(900);   // first run arms the hook at 1000
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(next_event_deadline, 1000u) << "the hook limits the deadline";
    clock_add_cycles(1150);   // run ending at 2050
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(u64{2050}, 11u));
    EXPECT_EQ(next_event_deadline, 2100u);
    // A counter moved backwards (state load) re-arms instead of firing, at
    // the next whole period as a run from cycle 0 would have.
    cycle_counter = 500;
    clock_resync_after_state_load(nullptr);
    clock_add_cycles(1);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(next_event_deadline, 600u);
}

TEST_F(Clock, ConservativeModeStepsEveryCycle) {
    event_step_conservative = 1;
    clock_add_cycles(3);
    EXPECT_EQ(step_sizes(), (std::vector<u32>{1, 1, 1}));
    EXPECT_EQ(cycle_counter, 3u);
    EXPECT_EQ(clock_events_done_at(), 3u);
    EXPECT_EQ(next_event_deadline, 0u);
}

TEST_F(Clock, ReplayChargesOnlyMoveAnOverrideCounter) {
    clock_add_cycles(40);
    g_steps.clear();
    EXPECT_FALSE(clock_begin_cycle_override(7)) << "only during a replay";
    lockstep_replay_active = 1;
    clock_add_cycles(25);
    EXPECT_EQ(cycle_counter, 40u) << "a replay without override drops charges";
    ASSERT_TRUE(clock_begin_cycle_override(1000));
    EXPECT_FALSE(clock_begin_cycle_override(5)) << "no nesting";
    clock_add_cycles(30);
    next_event_deadline = 0;
    clock_add_cycles(3);
    EXPECT_EQ(clock_end_cycle_override(), 1033u);
    EXPECT_EQ(cycle_counter, 40u);
    EXPECT_TRUE(g_steps.empty()) << "device time never moves in a replay";
}

TEST_F(Clock, FlushAndChargeWithPendingSettleTheBatch) {
    clock_add_cycles(1);
    cycle_batch = 30;
    cycle_batch_limit = 64;
    EXPECT_EQ(clock_now(), 31u);
    clock_flush_pending();
    EXPECT_EQ(cycle_counter, 31u);
    EXPECT_EQ(cycle_batch, 0u);
    EXPECT_EQ(cycle_batch_limit, 0u);
    cycle_batch = 0xFFFFFFF0u;   // batch plus charge wraps 32 bits: two parts
    clock_charge_with_pending(0x20);
    EXPECT_EQ(cycle_counter, u64{31} + 0xFFFFFFF0u + 0x20u);
    EXPECT_EQ(cycle_batch, 0u);
}

TEST_F(Clock, SyncForIoCatchesUpOrOnlyReschedules) {
    clock_add_cycles(1);
    g_steps.clear();
    cycle_batch = 50;
    clock_sync_for_io();
    EXPECT_EQ(step_sizes(), (std::vector<u32>{50})) << "the batch is settled and the devices caught up";
    EXPECT_EQ(clock_events_done_at(), 51u);
    g_steps.clear();
    g_event_at[2] = 51 + 40;   // an I/O write gave a device a nearer event
    clock_sync_for_io();
    EXPECT_TRUE(g_steps.empty());
    EXPECT_EQ(next_event_deadline, 91u);
}

TEST_F(Clock, ResyncAfterStateLoadResetsTimingFields) {
    CpuContext ctx{};
    ctx.countdown[5] = 3;
    ctx.consume_index = 5;
    ctx.last_load_reg = 5;
    ctx.pending_load_reg = 7;
    cycle_counter = 123456;
    cycle_batch = 9;
    translated_depth = 2;
    clock_resync_after_state_load(&ctx);
    EXPECT_EQ(cycle_batch, 0u);
    EXPECT_EQ(translated_depth, 0);
    EXPECT_EQ(next_event_deadline, 0u);
    EXPECT_EQ(clock_events_done_at(), 123456u);
    EXPECT_EQ(ctx.hilo_ready_cycle, 123456u);
    EXPECT_EQ(ctx.gte_ready_cycle, 123456u);
    EXPECT_EQ(ctx.countdown[5], 0);
    EXPECT_EQ(ctx.consume_index, 0);
    EXPECT_EQ(ctx.last_load_reg, CPU_NO_REG);
    EXPECT_EQ(ctx.pending_load_reg, CPU_NO_REG);
    // The loader's mark keeps its restored fields, once.
    ctx.countdown[5] = 3;
    clock_mark_timing_restored();
    clock_resync_after_state_load(&ctx);
    EXPECT_EQ(ctx.countdown[5], 3);
    clock_resync_after_state_load(&ctx);
    EXPECT_EQ(ctx.countdown[5], 0);
}

TEST_F(Clock, EventRunsAreCountedOnlyWhileArmed) {
    clock_add_cycles(1);
    clock_arm_event_run_count(true);
    clock_add_cycles(CLOCK_MAX_STEP);
    clock_add_cycles(CLOCK_MAX_STEP);
    EXPECT_EQ(clock_get_event_run_count(), 2u);
    clock_arm_event_run_count(false);
    clock_add_cycles(CLOCK_MAX_STEP);
    EXPECT_EQ(clock_get_event_run_count(), 2u);
}

}  // namespace
