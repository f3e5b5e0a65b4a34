// The guest call profiler: its period from the settings, and the sampling
// rule as the event clock applies it (one sample for every stretch of
// whole periods, weighted by their number).
#include "app/crash/crash.h"
#include "app/diag/guest_profiler.h"
#include "app/diag/trace_rings.h"
#include "core/abi/cpu_context.h"
#include "core/dispatch/dispatch.h"
#include "core/time/clock.h"
#include "platform/env.h"
#include "tests/support/clock_fixture.h"

#include <gtest/gtest.h>

namespace {
class Profiler : public testing::Test {
  protected:
    void SetUp() override {
        saved_ = trace_cpu_context;
        clock_fixture_reset();
        env_unset("PSX_GCP_PERIOD");
    }
    void TearDown() override {
        env_unset("PSX_GCP_PERIOD");
        trace_cpu_context = saved_;
        clock_fixture_reset();
        cpu_set_exec_tier(EXEC_TIER_NONE);
    }
    CpuContext* saved_ = nullptr;
};
}  // namespace

TEST_F(Profiler, PeriodFromTheSettings) {
    struct Case {
        const char* value;   // null: unset
        u32 period;
    };
    for (const Case& c : {Case{nullptr, 4096}, Case{"", 4096}, Case{"0x100", 256}, Case{"010", 8}, Case{"1000", 1000},
                          Case{"0", 0}}) {
        env_unset("PSX_GCP_PERIOD");
        if (c.value) env_set("PSX_GCP_PERIOD", c.value);
        CpuContext ctx = {};
        EXPECT_EQ(trace_register_cpu_context(&ctx), c.period) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(trace_cpu_context, &ctx);
        EXPECT_EQ(trace_gcp_period(), c.period);
    }
}

TEST_F(Profiler, OffLeavesTheDeadlinesAlone) {
    // The same charge with and without a profiler of period 0.
    clock_add_cycles(10);
    const u64 without = next_event_deadline;
    clock_fixture_reset();
    env_set("PSX_GCP_PERIOD", "0");
    trace_gcp_configure();
    const u64 samples = trace_gcp_count();
    clock_add_cycles(10);
    EXPECT_EQ(next_event_deadline, without);
    clock_add_cycles(100000);
    EXPECT_EQ(trace_gcp_count(), samples);
}

TEST_F(Profiler, OneWeightedSampleForEveryStretchOfPeriods) {
    env_set("PSX_GCP_PERIOD", "0x100");
    CpuContext ctx = {};
    ctx.gpr[GPR_RA] = 0x80017777;
    ASSERT_EQ(trace_register_cpu_context(&ctx), 256u);
    current_function_pc = 0x80016000;
    cpu_set_exec_tier(EXEC_TIER_INTERP);
    const u64 start = trace_gcp_count();

    clock_add_cycles(1);   // anchors the next sample at the next whole period: 256
    EXPECT_EQ(trace_gcp_count(), start);
    EXPECT_LE(next_event_deadline, 256u) << "the clock stops at the sample point";

    clock_add_cycles(256 * 3 + 128 + 256);   // 3.5 periods past 256
    ASSERT_EQ(trace_gcp_count(), start + 1);
    const GcpSample s = trace_gcp_get(start);
    EXPECT_EQ(s.weight, 4u);
    EXPECT_EQ(s.cycle, 1 + 256 * 3 + 128 + 256u);
    EXPECT_EQ(s.fn, 0x00016000u) << "physical";
    EXPECT_EQ(s.disp, 0x80016000u);
    EXPECT_EQ(s.ra, 0x80017777u);
    EXPECT_EQ(s.native, 0u);
    EXPECT_EQ(s.phase, EXEC_TIER_INTERP);
    EXPECT_EQ(s.flags, 0);
    // The next sample point moved four periods on: 256 + 1024.
    EXPECT_LE(next_event_deadline, 256u + 1024u);
    clock_add_cycles((u32)(256 + 1024 - cycle_counter - 1));
    EXPECT_EQ(trace_gcp_count(), start + 1);
    clock_add_cycles(1);
    ASSERT_EQ(trace_gcp_count(), start + 2);
    EXPECT_EQ(trace_gcp_get(start + 1).weight, 1u);
}
