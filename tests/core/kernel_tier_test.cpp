// The BIOS event-service fast path on the kernel's event table and the
// one-shot shell skip, with the anchors a backend supplies.
#include <gtest/gtest.h>

#include <vector>

#include "core/abi/bios_backend.h"
#include "core/abi/cpu_context.h"
#include "core/boot/kernel_tier.h"
#include "core/dispatch/boot_point.h"
#include "core/dispatch/dispatch.h"
#include "core/time/clock.h"
#include "tests/support/guest_machine.h"

namespace {

// Builds a kernel event table in guest RAM and calls the BIOS event hook on it as a B0 call would,
// checking the return value, the block status and the cycles charged. A test backend supplies the
// shell entry and the anchor address, and its stub run_until records event handlers in place of
// running them. The order matters: activate a backend, configure the kernel tier, then lay out the
// table and make calls. The active backend, the hook and the boot point are global, so the fixture
// puts the backend and the boot point back afterwards.
constexpr u32 TABLE = 0x80008000, ANCHOR = 0x80001230, SHELL = 0x30000;
constexpr u32 EV_DISABLED = 0x1000, EV_ENABLED = 0x2000, EV_OCCURRED = 0x4000;

std::vector<u32> s_handlers_run;
u32 s_ra_seen = 0;
// Stands in for the backend's run loop. It logs the handler address and the ra it was entered
// with, and returns at once, so ctx keeps its registers and the caller's own restoring of ra can
// be checked.
void run_until(CpuContext* ctx, u32 pc, u32 stop) {
    s_handlers_run.push_back(pc);
    s_ra_seen = ctx->gpr[GPR_RA];
    EXPECT_EQ(stop, ANCHOR);
}
void enter(CpuContext*, u32) {}

BiosBackendInfo s_info = {0x500, 0x8000, 0x10000, SHELL, ANCHOR, 0x80000, 0, 0, "", "anchored test bios", 0};
const BiosBackend k_anchored = {&s_info, enter, run_until, nullptr, 0, nullptr, 0};

class KernelTier : public ::testing::Test {
protected:
    GuestMachine m;
    void SetUp() override {
        m.reset("kernel_tier");
        s_handlers_run.clear();
        cpu_set_boot_point(0);
    }
    void TearDown() override {
        // The backend stays active until another replaces it, so k_anchored would otherwise leak
        // into later tests.
        backend_activate(&cpu_builtin_bios_backend);
        cpu_set_boot_point(0);
    }
    void table(u32 blocks) {
        // The kernel keeps the table's address at 0x80000120 and its size in bytes, not blocks, in
        // the next word. Four blocks of 28 bytes give 112.
        m.poke(0x80000120, {TABLE, blocks * 28});
        for (u32 i = 0; i < blocks * 7; ++i) m.poke(TABLE + 4 * i, {0});
    }
    void block(u32 i, u32 cls, u32 status, u32 desc, u32 mode, u32 handler) {
        // Fills the first five of a block's seven words. Block 2 starts at TABLE + 56, and its
        // status is the second word, at TABLE + 60.
        m.poke(TABLE + 28 * i, {cls, status, desc, mode, handler});
    }
    u32 status(u32 i) { return m.peek(TABLE + 28 * i + 4); }
    // A B0 call of function fn: whether the fast path took it, its cost.
    bool call(u32 fn, u32 a0, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0, u64* cost = nullptr) {
        // The BIOS calling convention passes the function number in t1, which is register 9.
        m.ctx.gpr[9] = fn;
        m.ctx.gpr[GPR_A0] = a0;
        m.ctx.gpr[GPR_A1] = a1;
        m.ctx.gpr[GPR_A2] = a2;
        m.ctx.gpr[GPR_A3] = a3;
        m.ctx.gpr[GPR_RA] = 0x80055550;
        const u64 before = clock_now();
        // False covers two cases: no hook is installed, or the hook declined and the call is left
        // to translated code.
        const bool took = bios_event_callback && bios_event_callback(&m.ctx, 0xB0) != 0;
        if (cost) *cost = clock_now() - before;
        return took;
    }
};

TEST_F(KernelTier, BuiltInBackendHasNoEventAnchor) {
    backend_activate(&cpu_builtin_bios_backend);
    kernel_configure_hle(true, false);
    EXPECT_STREQ(kernel_mode_name(), "LLE (recompiled BIOS)");
    EXPECT_EQ(bios_event_callback, nullptr) << "the event services run translated";
    kernel_configure_hle(true, true);
    EXPECT_TRUE(kernel_boot_skip_enabled()) << "the built-in backend has a shell entry";
    table(4);
    EXPECT_FALSE(call(11, 0xF1000000));
}

TEST_F(KernelTier, EventServicesWorkOnTheKernelTable) {
    ASSERT_TRUE(backend_activate(&k_anchored));
    kernel_configure_hle(true, false);
    EXPECT_STREQ(kernel_mode_name(), "HLE (LLE fallback)");
    table(4);
    u64 cost = 0;

    // OpenEvent takes the first free block, disabled.
    block(0, 1, EV_ENABLED, 1, 0x2000, 0);
    // Block 0 is in use, so the search looks at two blocks: 6 * 2 + 40 = 52 cycles. The handle is
    // 0xF1000000 plus the index of the block taken.
    ASSERT_TRUE(call(8, 0xF0000003, 0x20, 0x2000, 0, &cost));
    EXPECT_EQ(m.ctx.gpr[GPR_V0], 0xF1000001u);
    EXPECT_EQ(cost, 6u * 2 + 40);
    EXPECT_EQ(status(1), EV_DISABLED);
    EXPECT_EQ(m.peek(TABLE + 28 + 8), 0x20u);
    ASSERT_TRUE(call(12, 0xF1000001, 0, 0, 0, &cost));   // EnableEvent
    EXPECT_EQ(status(1), EV_ENABLED);
    EXPECT_EQ(cost, 40u);

    // DeliverEvent: both enabled mark-mode blocks of the class and descriptor
    // occur; a call-mode block runs its handler with ra at the anchor.
    block(0, 0xF0000003, EV_ENABLED, 0x20, 0x2000, 0);
    // Mode 0x1000 asks for a handler call, where 0x2000 marks the block as occurred. This block
    // therefore keeps its enabled status after the delivery.
    block(2, 0xF0000003, EV_ENABLED, 0x20, 0x1000, 0x80077000);
    block(3, 0xF0000003, EV_DISABLED, 0x20, 0x2000, 0);
    ASSERT_TRUE(call(7, 0xF0000003, 0x20, 0, 0, &cost));
    // The charge counts the table's four blocks, not the three that match: 12 * 4 + 36 = 84.
    EXPECT_EQ(cost, 12u * 4 + 36);
    EXPECT_EQ(status(0), EV_OCCURRED);
    EXPECT_EQ(status(1), EV_OCCURRED);
    EXPECT_EQ(status(2), EV_ENABLED);
    EXPECT_EQ(status(3), EV_DISABLED);
    ASSERT_EQ(s_handlers_run.size(), 1u);
    EXPECT_EQ(s_handlers_run[0], 0x80077000u);
    // The handler must return to the anchor, where run_until stops, so ra is replaced for the call
    // and put back afterwards.
    EXPECT_EQ(s_ra_seen, ANCHOR);
    EXPECT_EQ(m.ctx.gpr[GPR_RA], 0x80055550u) << "ra restored";

    // TestEvent: an occurred block answers 1 once.
    struct Case {
        // The rows form a sequence on block 1, which the delivery above left occurred. Each starts
        // from the status the row before it left, so they cannot be reordered.
        u32 fn, handle, v0, status_after, cost;
    } cases[] = {
        {11, 0xF1000001, 1, EV_ENABLED, 40},
        {11, 0xF1000001, 0, EV_ENABLED, 40},    // not occurred: stays enabled
        {13, 0xF1000001, 1, EV_DISABLED, 40},   // DisableEvent
        {9, 0xF1000001, 1, 0, 36},              // CloseEvent
        {12, 0xF1000001, 1, 0, 40},             // EnableEvent of a free block
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(call(c.fn, c.handle, 0, 0, 0, &cost)) << c.fn;
        // The last row answers 1 although the block is free and stays at status 0, so v0 does not
        // tell whether an event was enabled.
        EXPECT_EQ(m.ctx.gpr[GPR_V0], c.v0) << c.fn;
        EXPECT_EQ(status(1), c.status_after) << c.fn;
        EXPECT_EQ(cost, c.cost) << c.fn;
    }

    // A full table: no handle.
    for (u32 i = 0; i < 4; ++i) block(i, 1, EV_DISABLED, 0, 0, 0);
    ASSERT_TRUE(call(8, 1, 2, 0x2000, 0, &cost));
    EXPECT_EQ(m.ctx.gpr[GPR_V0], 0xFFFFFFFFu);
    // A failed search still pays for the four blocks it looked at: 6 * 4 + 40 = 64 cycles.
    EXPECT_EQ(cost, 6u * 4 + 40);
}

TEST_F(KernelTier, CallsOutsideTheFastPathRunTranslated) {
    ASSERT_TRUE(backend_activate(&k_anchored));
    kernel_configure_hle(true, false);
    table(4);
    EXPECT_FALSE(call(10, 0xF1000000)) << "WaitEvent";
    EXPECT_FALSE(call(6, 0)) << "below the event functions";
    EXPECT_FALSE(call(14, 0)) << "above them";
    // Twenty bytes cannot hold even one block of 28, so the hook declines before it uses a handle.
    m.poke(0x80000124, {20});
    EXPECT_FALSE(call(11, 0xF1000000)) << "a table of 20 bytes";
    m.poke(0x80000120, {0, 4 * 28});
    EXPECT_FALSE(call(11, 0xF1000000)) << "no table";
    m.ctx.gpr[9] = 11;
    EXPECT_EQ(bios_event_callback(&m.ctx, 0xA0), 0);
    EXPECT_EQ(bios_event_callback(&m.ctx, 0xC0), 0);
}

TEST_F(KernelTier, ShellIsSkippedOnceBeforeTheBootPoint) {
    ASSERT_TRUE(backend_activate(&k_anchored));
    kernel_configure_hle(false, true);
    cpu_set_boot_point(0x80010000);
    EXPECT_TRUE(kernel_boot_skip_pending());
    // A nonzero v0 shows that the skip itself writes the 0 checked below.
    m.ctx.gpr[GPR_V0] = 7;
    ASSERT_NE(bios_event_callback, nullptr);
    EXPECT_EQ(bios_event_callback(&m.ctx, SHELL), 1);
    EXPECT_EQ(m.ctx.gpr[GPR_V0], 0u);
    // A taken skip sets a latch, so the shell runs normally if it is entered again.
    EXPECT_EQ(bios_event_callback(&m.ctx, SHELL), 0) << "the second call runs the shell";
    EXPECT_EQ(bios_event_callback(&m.ctx, 0xB0), 0) << "the event path is off";
    kernel_configure_hle(false, true);   // reconfiguring clears the latch
    // The latch has just been cleared, so reaching the boot point is now the sole reason for the
    // refusal.
    cpu_set_boot_point_reached(true);
    EXPECT_FALSE(kernel_boot_skip_pending());
    EXPECT_EQ(bios_event_callback(&m.ctx, SHELL), 0) << "after the boot point";
    kernel_configure_hle(false, false);
    // With both features off the hook is removed, so callers must test the pointer before they use
    // it.
    EXPECT_EQ(bios_event_callback, nullptr);
}

}  // namespace
