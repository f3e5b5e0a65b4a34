// The frame pacer on a fake clock: the first call starts it, a wait sleeps
// whole milliseconds minus one and spins the rest, late frames are caught
// up by the following waits, and 12 periods behind it starts over.
#include "present/present_pacer.h"

#include <gtest/gtest.h>
#include <vector>

namespace {
u64 g_now = 5000000000ull;
u64 g_step = 0;   // what each clock read moves the clock by
std::vector<u32> g_sleeps;

u64 fake_now() { return g_now += g_step; }
void fake_sleep(u32 ms) {
    g_sleeps.push_back(ms);
    g_now += (u64)ms * 1000000;
}

class Pacer : public testing::Test {
  protected:
    void SetUp() override {
        g_sleeps.clear();
        g_step = 1000;   // a microsecond a read, so spinning ends
        const PresentPacerClock clock = {fake_now, fake_sleep};
        present_pacer_set_clock(&clock);
    }
    void TearDown() override { present_pacer_set_clock(nullptr); }
    PresentPacer pacer{};
};
constexpr double k_interval = 20.0;   // ms
constexpr u64 k_period = 20000000;   // ns
}  // namespace

TEST_F(Pacer, FirstCallStartsWithoutWaiting) {
    const u64 t0 = g_now;
    present_pacer_wait(&pacer, k_interval);
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_LT(g_now - t0, 10000u);
    EXPECT_EQ(pacer.deadline, t0 + 1000 + k_period);
}

TEST_F(Pacer, WaitsUntilTheDeadlineThenMovesItOn) {
    present_pacer_wait(&pacer, k_interval);
    const u64 deadline = pacer.deadline;
    g_now += 3000000;   // 3 ms of work
    present_pacer_wait(&pacer, k_interval);
    ASSERT_FALSE(g_sleeps.empty());
    EXPECT_EQ(g_sleeps[0], 15u) << "16 whole milliseconds remain: sleep 15";
    EXPECT_GE(g_now, deadline);
    EXPECT_LT(g_now, deadline + 5000) << "the last millisecond is spun";
    EXPECT_EQ(pacer.deadline, deadline + k_period);
}

TEST_F(Pacer, ALateFrameIsCaughtUpByTheNextWaits) {
    present_pacer_wait(&pacer, k_interval);
    const u64 deadline = pacer.deadline;
    g_now = deadline + 5 * k_period;   // a 5-period stall
    present_pacer_wait(&pacer, k_interval);
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_EQ(pacer.deadline, deadline + k_period) << "no resynchronisation";
    for (int i = 0; i < 5; ++i) present_pacer_wait(&pacer, k_interval);
    EXPECT_TRUE(g_sleeps.empty()) << "still behind: no waits";
    present_pacer_wait(&pacer, k_interval);
    EXPECT_FALSE(g_sleeps.empty()) << "caught up";
}

TEST_F(Pacer, TwelvePeriodsBehindItStartsOver) {
    present_pacer_wait(&pacer, k_interval);
    g_now = pacer.deadline + 13 * k_period;
    present_pacer_wait(&pacer, k_interval);
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_EQ(pacer.deadline, g_now + k_period);
}

TEST_F(Pacer, NoPeriodNoWait) {
    present_pacer_wait(&pacer, 0.0);
    present_pacer_wait(&pacer, -5.0);
    present_pacer_wait(nullptr, k_interval);
    EXPECT_EQ(pacer.deadline, 0u);
}
