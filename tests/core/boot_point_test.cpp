// The function-entry hook: its steps in order, the boot point's one-shot
// actions, and the function trace with its freeze at a null target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/abi/cpu_context.h"
#include "core/dispatch/boot_point.h"
#include "core/dispatch/call_trace.h"
#include "core/dispatch/modrt_port.h"
#include "platform/switches.h"
#include "tests/support/guest_machine.h"

namespace {

// Both port callbacks append to this one list, so it shows their order as well as their arguments.
std::vector<std::string> s_calls;
void plan(u32 pc) { s_calls.push_back("plan " + std::to_string(pc)); }
void xlate(CpuContext*, u32 pc) { s_calls.push_back("xlate " + std::to_string(pc)); }

class BootPoint : public ::testing::Test {
protected:
    GuestMachine m;
    void SetUp() override {
        // The boot point, the trace switch and the trace itself are global state; they are reset
        // before each test as well as after it, so no test depends on what ran earlier.
        m.reset("boot_point");
        s_calls.clear();
        cpu_set_boot_point(0);
        runtime_switches.fntrace_all = false;
        cpu_fntrace_reset();
    }
    void TearDown() override {
        modrt_install_port(nullptr);
        cpu_set_boot_point(0);
        runtime_switches.fntrace_all = false;
        cpu_fntrace_reset();
    }
};

TEST_F(BootPoint, HookRunsTheModRuntimeFirstThenReachesTheBootPointOnce) {
    ModRuntimePort port{};
    port.apply_ram_plan = plan;
    port.on_function_entry = xlate;
    modrt_install_port(&port);
    // Five words, one more than the boot point clears: the first four must become 0 and the fifth
    // shows where the clearing stops.
    m.poke(0x80000000, {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555});

    cpu_function_entry_hook(&m.ctx, 0x80010000);
    // 2147549184 is 0x80010000 in decimal, as std::to_string prints it.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"plan 2147549184", "xlate 2147549184"}));
    EXPECT_FALSE(cpu_boot_point_reached()) << "no boot point set";
    EXPECT_EQ(m.peek(0x80000000), 0x11111111u);

    cpu_set_boot_point(0x80010000);
    cpu_function_entry_hook(&m.ctx, 0x80020000);
    EXPECT_FALSE(cpu_boot_point_reached()) << "no executable registered: only the entry counts";
    // 0xA0010000 and 0x80010000 both reduce to physical 0x00010000, and that is what has to match.
    cpu_function_entry_hook(&m.ctx, 0xA0010000);   // the same physical address
    EXPECT_TRUE(cpu_boot_point_reached());
    for (u32 a = 0x80000000; a < 0x80000010; a += 4) EXPECT_EQ(m.peek(a), 0u) << std::hex << a;
    EXPECT_EQ(m.peek(0x80000010), 0x55555555u) << "only the first 16 bytes";

    // A new value in word 0 would be wiped if the one-shot action ran again, whether through the
    // hook or through the direct check.
    m.poke(0x80000000, {0x66666666});
    cpu_function_entry_hook(&m.ctx, 0x80010000);
    cpu_check_boot_point(&m.ctx, 0x80010000);
    EXPECT_EQ(m.peek(0x80000000), 0x66666666u) << "reaching it again has no effect";
    cpu_set_boot_point(0x80010000);
    EXPECT_FALSE(cpu_boot_point_reached()) << "setting the point starts over";
}

TEST_F(BootPoint, FirstValidGameEntryReachesItOnceAnExecutableIsRegistered) {
    // With an executable registered, the boot point's own address is no longer needed: 0x80012100
    // reaches it although the point is set to 0x80019990.
    m.load_game_code();
    cpu_set_boot_point(0x80019990);
    cpu_function_entry_hook(&m.ctx, 0x80012100);
    EXPECT_TRUE(cpu_boot_point_reached());
}

TEST_F(BootPoint, TraceRecordsEveryEntryUntilANullTarget) {
    cpu_function_entry_hook(&m.ctx, 0x80010000);
    EXPECT_EQ(cpu_fntrace_count(), 0u) << "off unless switched on";

    runtime_switches.fntrace_all = true;
    cpu_fntrace_reset();
    m.ctx.gpr[GPR_RA] = 0x80020008;
    m.ctx.gpr[GPR_A0] = 1;
    m.ctx.gpr[GPR_A3] = 4;
    // Register 19 is s3 in the MIPS calling convention, hence the s3 field checked below.
    m.ctx.gpr[19] = 0x5353;
    cpu_function_entry_hook(&m.ctx, 0x80010000);
    // The order matters: the entry with the null target is stored before the trace freezes, so the
    // count ends at 2 and the third call adds nothing.
    cpu_function_entry_hook(&m.ctx, 0x80000000);   // physical 0: recorded, then frozen
    cpu_function_entry_hook(&m.ctx, 0x80010000);
    EXPECT_TRUE(cpu_fntrace_frozen());
    ASSERT_EQ(cpu_fntrace_count(), 2u);
    FnTraceRecord r{};
    ASSERT_TRUE(cpu_fntrace_get(0, &r));
    EXPECT_EQ(r.target, 0x80010000u);
    EXPECT_EQ(r.ra, 0x80020008u);
    EXPECT_EQ(r.a0, 1u);
    EXPECT_EQ(r.a3, 4u);
    EXPECT_EQ(r.s3, 0x5353u);
    // Nothing in this test sets the stack pointer; the value comes from the machine's reset.
    EXPECT_EQ(r.sp, 0x801FFF00u);
    ASSERT_TRUE(cpu_fntrace_get(1, &r));
    EXPECT_EQ(r.target, 0x80000000u);
    EXPECT_FALSE(cpu_fntrace_get(2, &r));
}

TEST_F(BootPoint, TargetsBelow0x40FreezeTheTraceEvenWhileItIsOff) {
    // The segment bits are dropped before the comparison: 0xA000003C becomes 0x3C, the last word
    // address below 0x40. No record is made, and switching the trace on later does not lift the
    // freeze.
    cpu_function_entry_hook(&m.ctx, 0xA000003C);
    EXPECT_TRUE(cpu_fntrace_frozen());
    runtime_switches.fntrace_all = true;
    cpu_function_entry_hook(&m.ctx, 0x80010000);
    EXPECT_EQ(cpu_fntrace_count(), 0u);
}

}  // namespace
