// The cadence of temporal blending on a counter of nanoseconds: which
// rates it accepts, how many presents fall into each capture interval and
// with which weights, and when an interval follows the last one or starts
// over from now.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "present/blend/blend_cadence.h"

namespace {
constexpr u64 k_hz = 1000000000;   // nanosecond ticks

bool zeroed(const BlendCadence& c) {
    return c.capture_deadline == 0 && c.next_present == 0 && c.interval_start == 0 && c.interval_end == 0 &&
           c.present_period == 0 && c.alpha_from == 0 && c.alpha_to == 0;
}

struct Present {
    u64 tick;
    float alpha;
};
// Every present of the interval, each taken at its own tick.
std::vector<Present> interval(BlendCadence* c, u64 now) {
    std::vector<Present> out;
    u64 tick = 0;
    float alpha = 0;
    while (present_blend_cadence_next(c, now, &tick, &alpha)) {
        out.push_back({tick, alpha});
        now = tick;
    }
    return out;
}
}  // namespace

TEST(BlendCadence, StartAcceptsOnlyUsableRates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        u64 frequency;
        double capture, present;
        bool accepted;
    } cases[] = {
        {"59.94 captures on 144 presents", k_hz, 59.94, 144.0, true},
        {"equal rates", k_hz, 60.0, 60.0, true},
        {"60 captures on 50 presents", k_hz, 60.0, 50.0, false},
        {"a capture rate below 1", k_hz, 0.5, 60.0, false},
        {"a present rate above 1000", k_hz, 60.0, 1200.0, false},
        {"no frequency", 0, 59.94, 144.0, false},
        {"a present period below one tick", 500, 60.0, 600.0, false},
        {"a NaN rate", k_hz, nan, 144.0, false},
        {"an infinite rate", k_hz, 60.0, inf, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlendCadence cad{1, 2, 3, 4, 5, 0.5, 0.5};
        EXPECT_EQ(present_blend_cadence_start(&cad, 1000, c.frequency, c.capture, c.present, 0, 1), c.accepted);
        EXPECT_EQ(zeroed(cad), !c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(present_blend_cadence_deadline(&cad), 0u);
        }
    }
}

// Back-to-back intervals, each started the moment the last one ended (the
// pump waits for the deadline): two or three presents each, a period
// apart across the intervals, weights rising from at most 0.42 to at least
// 0.58, the last present no later than the interval's end.
TEST(BlendCadence, At59_94On144EachIntervalHasTwoOrThreePresentsWithRisingWeights) {
    BlendCadence c{};
    const double capture_period = 1e9 / 59.94, present_period = 1e9 / 144.0;
    u64 now = 5000000;
    std::vector<u64> ticks;
    size_t total = 0;
    const int intervals = 300;
    for (int k = 0; k < intervals; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(present_blend_cadence_start(&c, now, k_hz, 59.94, 144.0, 0.0, 1.0));
        if (k == 0) {
            EXPECT_EQ(c.interval_start, (double)now) << "the first interval starts now";
        }
        const std::vector<Present> p = interval(&c, now);
        ASSERT_GE(p.size(), 2u);
        ASSERT_LE(p.size(), 3u);
        for (size_t i = 0; i < p.size(); ++i) {
            EXPECT_GE(p[i].alpha, 0.0f);
            EXPECT_LE(p[i].alpha, 1.0f);
            if (i) {
                EXPECT_GT(p[i].alpha, p[i - 1].alpha);
            }
            EXPECT_LE(p[i].tick, present_blend_cadence_deadline(&c));
            ticks.push_back(p[i].tick);
        }
        EXPECT_LE(p.front().alpha, present_period / capture_period + 1e-6);
        EXPECT_GE(p.back().alpha, 1.0 - present_period / capture_period - 1e-6);
        total += p.size();
        now = present_blend_cadence_deadline(&c);   // the pump's wait to the end
    }
    for (size_t i = 1; i < ticks.size(); ++i) EXPECT_NEAR((double)(ticks[i] - ticks[i - 1]), present_period, 1.0);
    EXPECT_NEAR((double)total, intervals * 144.0 / 59.94, 2.0);
}

TEST(BlendCadence, AnIntervalFollowsTheLastUnlessItsDeadlineIsFarOff) {
    const double cp = 1e9 / 60.0;
    const struct {
        const char* name;
        double now_after_deadline;   // in capture periods
        bool follows;
    } cases[] = {
        {"on time", 0.0, true},
        {"three periods late", 3.0, true},
        {"five periods late", 5.0, false},
        {"half a period early", -0.5, true},
        {"two periods early", -2.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlendCadence cad{};
        ASSERT_TRUE(present_blend_cadence_start(&cad, 1000000000, k_hz, 60.0, 120.0, 0, 1));
        const double deadline = cad.capture_deadline;
        const u64 now = (u64)(deadline + c.now_after_deadline * cp);
        ASSERT_TRUE(present_blend_cadence_start(&cad, now, k_hz, 60.0, 120.0, 0, 1));
        EXPECT_EQ(cad.interval_start, c.follows ? deadline : (double)now);
        EXPECT_NEAR(cad.interval_end - cad.interval_start, cp, 1e-3);
        // The next present is never a tick that already passed by a period.
        EXPECT_GT(cad.next_present + cad.present_period, (double)now);
    }
}

TEST(BlendCadence, WeightsStayInTheirClampedRange) {
    BlendCadence c{};
    ASSERT_TRUE(present_blend_cadence_start(&c, 0, k_hz, 30.0, 120.0, -0.5, 0.25));
    EXPECT_EQ(c.alpha_from, 0.0);
    EXPECT_EQ(c.alpha_to, 0.25);
    for (const Present& p : interval(&c, 0)) EXPECT_LE(p.alpha, 0.25f);
    ASSERT_TRUE(present_blend_cadence_start(&c, 0, k_hz, 30.0, 120.0, 0.8, 0.3));
    EXPECT_EQ(c.alpha_from, 0.8);
    EXPECT_EQ(c.alpha_to, 0.8) << "never below the start";
    ASSERT_TRUE(present_blend_cadence_start(&c, 0, k_hz, 30.0, 120.0, 2.0, 3.0));
    EXPECT_EQ(c.alpha_from, 1.0);
    EXPECT_EQ(c.alpha_to, 1.0);
}

TEST(BlendCadence, ChangedLooksAtTheFlagsAndBothSettings) {
    EXPECT_FALSE(present_blend_changed(0, 0, 0, 60.0, 144.0, 60.0, 144.0));
    EXPECT_TRUE(present_blend_changed(1, 0, 0, 60.0, 144.0, 60.0, 144.0));
    EXPECT_TRUE(present_blend_changed(0, 0, 1, 60.0, 144.0, 60.0, 144.0));
    EXPECT_TRUE(present_blend_changed(0, 0, 0, 59.94, 144.0, 60.0, 144.0));
    EXPECT_TRUE(present_blend_changed(0, 0, 0, 60.0, 120.0, 60.0, 144.0));
    EXPECT_TRUE(present_blend_changed(0, 0, 0, std::nan(""), 144.0, std::nan(""), 144.0)) << "NaN never equals";
}
