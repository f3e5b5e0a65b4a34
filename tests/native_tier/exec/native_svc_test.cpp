// The runtime services behind service slots 0 to 3 and 16: the interrupt
// gate's order and counters, interior safe points, and cycle charging with
// pending batches and the clock ratio.
#include "core/time/charge.h"
#include "core/time/clock.h"
#include "core/time/irq.h"
#include "native_tier/exec/native_svc.h"
#include "tests/native_tier/exec/native_exec_test_util.h"

namespace {

// Single bits as they appear in irq_stat and irq_mask.
constexpr u32 VBLANK = 1u << IRQ_VBLANK, CDROM = 1u << IRQ_CDROM;

class NativeServices : public NativeExecTest {
protected:
    // Outcome counters as one vector: unit, supp, none, sr, deliv, enter.
    static std::vector<u64> outcomes() {
        const NativeExecStats s = stats();
        return {s.irq_unit, s.irq_supp, s.irq_none, s.irq_sr, s.irq_deliv, s.irq_enter};
    }
};

// With a rate of 3, checks 1 and 2 are suppressed and 3 passes. The safe point is check 4, so it
// and check 5 are suppressed and 6 passes, which makes 4 suppressed and 2 that looked.
TEST_F(NativeServices, TheRateLimitLetsEveryThirdCheckThrough) {
    NativeExecSettings* s = native_exec_settings();
    s->irq_suppress = true;
    s->irq_rate = 3;
    // With nothing pending, a check that passes the limit ends as "none" and never reaches
    // delivery.
    irq_stat = 0;
    for (int i = 0; i < 3; ++i) native_svc_irq_check(&ctx);
    EXPECT_EQ(outcomes(), (std::vector<u64>{0, 2, 1, 0, 0, 0})) << "the first two suppressed, the third looks";
    native_svc_safe_point(&ctx, 0x80100010);
    native_svc_irq_check(&ctx);
    native_svc_irq_check(&ctx);
    EXPECT_EQ(outcomes(), (std::vector<u64>{0, 4, 2, 0, 0, 0})) << "the counter runs on across calls and services";
    EXPECT_EQ(stats().irq_suppressed, 4u);
    s->irq_rate = 0;
    native_svc_irq_check(&ctx);
    EXPECT_EQ(stats().irq_supp, 5u) << "rate 0 suppresses every check";
}

// The budget is measured from the last check that passed, not from the last one made. Had the
// check at 999 cycles moved the reference, the one at 1,000 would be only 1 cycle after it and
// would be suppressed.
TEST_F(NativeServices, TheCycleBudgetSpacesChecks) {
    native_exec_settings()->irq_budget = 1000;
    irq_stat = 0;
    native_svc_irq_check(&ctx);   // never checked: passes, notes the time although nothing is pending
    cycle_counter += 999;
    native_svc_irq_check(&ctx);
    EXPECT_EQ(outcomes(), (std::vector<u64>{0, 1, 1, 0, 0, 0}));
    cycle_counter += 1;
    native_svc_irq_check(&ctx);
    EXPECT_EQ(outcomes(), (std::vector<u64>{0, 1, 2, 0, 0, 0})) << "1,000 cycles after the last passing check";
    // This is 1,500 cycles after the very first check, so it is suppressed only because the second
    // pass moved the reference.
    cycle_counter += 500;
    native_svc_irq_check(&ctx);
    EXPECT_EQ(stats().irq_supp, 2u) << "the passing check became the reference";
}

TEST_F(NativeServices, TheGateInOrder) {
    struct Case {
        const char* what;
        bool cdrom_only;
        u32 unit_depth;
        u32 stat, mask, sr;
        std::vector<u64> expect;   // unit, supp, none, sr, deliv, enter
    };
    // Each case sets up conditions that later steps of the gate would treat differently, so the
    // counter that moves shows which step decided. The unit call, for instance, has an enabled
    // VBlank pending and a status of 0x401, with both IEc (bit 0) and IM2 (bit 10) set. No case
    // gets as far as delivery.
    const Case cases[] = {
        {"a unit call from the interpreter", false, 1, VBLANK, VBLANK, 0x401, {1, 0, 0, 0, 0, 0}},
        {"nothing pending", false, 0, 0, 0xFFFF, 0x401, {0, 0, 1, 0, 0, 0}},
        {"pending but masked", false, 0, VBLANK, CDROM, 0x401, {0, 0, 1, 0, 0, 0}},
        {"the status register without IEc", false, 0, VBLANK, VBLANK, 0x400, {0, 0, 0, 1, 0, 0}},
        {"the status register without IM2", false, 0, VBLANK, VBLANK, 0x001, {0, 0, 0, 1, 0, 0}},
        {"CD-ROM alone, CD-ROM-only suppression", true, 0, CDROM, CDROM | VBLANK, 0x401, {0, 1, 0, 0, 0, 0}},
        {"CD-ROM with a VBlank also pending", true, 0, CDROM | VBLANK, CDROM | VBLANK, 0x400,
         {0, 0, 0, 1, 0, 0}},
        {"CD-ROM alone without the switch", false, 0, CDROM, CDROM, 0x400, {0, 0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        // Every expected vector holds a single count, so the counters must start from zero for
        // each case.
        native_exec_reset();
        native_exec_settings()->irq_no_cdrom = c.cdrom_only;
        native_exec_set_unit_depth(c.unit_depth);
        irq_stat = c.stat;
        irq_mask = c.mask;
        ctx.cop0[COP0_STATUS] = c.sr;
        native_svc_irq_check(&ctx);
        EXPECT_EQ(outcomes(), c.expect) << c.what;
    }
    // The pending bits and the unit depth are global and are put back to zero after the last case.
    irq_stat = 0;
    native_exec_set_unit_depth(0);
}

TEST_F(NativeServices, InteriorSafePoints) {
    constexpr u32 F = 0x80100000;
    place(F, WORDS_ADD5, 3);
    // The host function is empty because the test never calls it; only the candidate's range
    // matters.
    const i32 c = reg(F, [](CpuContext*) {}, {{F, 12}});
    ctx.gpr[GPR_RA] = 0x80105550;
    EXPECT_TRUE(native_safe_point_is_interior(&ctx, 0x80105550)) << "the return address";
    EXPECT_FALSE(native_safe_point_is_interior(&ctx, F + 4)) << "no native call runs";
    // Stands in for a running native call. The ranges of the candidate on the stack are what make
    // F + 4 interior, and the pop at the end keeps the stack balanced.
    native_call_stack_push(c);
    EXPECT_TRUE(native_safe_point_is_interior(&ctx, F + 4));
    EXPECT_FALSE(native_safe_point_is_interior(&ctx, 0xA0100004)) << "another segment";
    // The range covers F up to but not including F + 12. The address before it has the same
    // physical location as F + 4 and is still refused, so segments are compared as well.
    EXPECT_FALSE(native_safe_point_is_interior(&ctx, F + 12)) << "past the range";
    native_call_stack_pop();
}

TEST_F(NativeServices, AddCyclesSettlesPendingCycles) {
    cycle_batch = 10;
    const u64 before = cycle_counter;
    native_svc_add_cycles(0);
    EXPECT_EQ(cycle_batch, 0u);
    EXPECT_EQ(cycle_counter, before + 10) << "a charge of 0 flushes the batch";
    native_svc_add_cycles(7);
    EXPECT_EQ(cycle_counter, before + 17);
}

TEST_F(NativeServices, AHalfRatioChargesZeroThenOne) {
    // The ratio is a fraction of 0x10000, so 0x8000 is one half. The first cycle gives 0x8000,
    // which is no whole cycle and stays in the carry; the second brings the sum to 0x10000, and
    // one cycle is charged.
    clock_ratio = 0x8000;
    clock_ratio_carry = 0;
    const u64 before = cycle_counter;
    native_svc_add_cycles(1);
    EXPECT_EQ(cycle_counter, before);
    native_svc_add_cycles(1);
    EXPECT_EQ(cycle_counter, before + 1);
    // The ratio is global, so full speed is restored for whatever runs next.
    clock_ratio = 0x10000;
}

TEST_F(NativeServices, TheFallbackRequestOnlySetsTheFlag) {
    // The pointer refers to no real object, so the service must not read through it.
    native_svc_request_fallback(reinterpret_cast<void*>(0x1234), 7, -1);
    EXPECT_TRUE(g_nx.fallback);
}

}  // namespace
