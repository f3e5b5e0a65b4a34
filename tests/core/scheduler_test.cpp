// Guest-thread scheduler: system calls 1-3 and the guest's handler path,
// thread switches through the run loop and on fibers, the thread control
// block layout, and the traps that end the run with psx_crash.txt.
#include "core/exc/scheduler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/dispatch/dispatch.h"
#include "core/exc/exc.h"
#include "platform/env.h"
#include "tests/support/guest_machine.h"
#include "platform/switches.h"

namespace {

constexpr u32 CELL = 0x8000E000, TABLE = 0x8000E100;
// Blocks are 192 (0xC0) bytes apart, so B's is at 0x8000E1C0. That address is also encoded in
// thread A's instructions, so moving the table means changing them too.
constexpr u32 TCB_A = TABLE, TCB_B = TABLE + 192;
constexpr u32 THREAD_A = 0x80021100, THREAD_B = 0x80021000;
// Register r is saved at block offset 12 + 4 * (r - 1), which puts s4 at 88 and k0 at 112.
constexpr u32 S4 = 20, K0 = 26;

// A missing file gives an empty string, so a crash-text comparison fails instead of throwing.
std::string read_file(const char* path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class Scheduler : public ::testing::Test {
protected:
    GuestMachine m;
    CpuContext& ctx = m.ctx;
    void SetUp() override {
        // The switches must be read again after the variables change; clearing both first keeps
        // one test's mode out of the next.
        for (const char* v : {"PSX_HLE_SCHEDULER", "PSX_FIBER_STACK_KB"}) env_unset(v);
        runtime_switches_read();
        m.reset("scheduler");
        ctx.cop0[COP0_STATUS] = 0x401;
    }
    // A table of `count` blocks, the first one current.
    void make_threads(u32 count) {
        // The current thread is reached in two steps: 0x80000108 holds the cell's address and the
        // cell holds the block's. The word pair at 0x80000110 is the table's base and its size in
        // bytes, 384 for two threads.
        m.poke(0x80000108, {CELL});
        m.poke(0x80000110, {TABLE, count * 192});
        m.poke(CELL, {TABLE});
        for (u32 i = 0; i < count; ++i) {
            m.poke(TABLE + 192 * i, {0x4000});
            // Status is kept in pushed form: 0x404 becomes 0x401 on restore, so the thread resumes
            // with interrupts enabled.
            m.poke(TABLE + 192 * i + 148, {0x404});
        }
    }
    // A calls the kernel's change-thread function for B, then stores 0x55
    // in s4 and stops; B stores 0x77 at 0x80050020 and stops.
    void two_threads(void) {
        make_threads(2);
        m.poke(TCB_A + 136, {THREAD_A});
        m.poke(TCB_B + 136, {THREAD_B});
        // A loads a1 with 0x8000E1C0 and calls 0x80000540. The call is the third word and its
        // delay slot the fourth, so the return address is THREAD_A + 0x10. The final jump to
        // address 0 is what stops a thread.
        m.poke(THREAD_A, {0x3C058000, 0x34A5E1C0, 0x0C000150, 0, 0x24140055, 0x00000008, 0});
        m.poke(THREAD_B, {0x3C088005, 0x24090077, 0xAD090020, 0x00000008, 0});
    }
};

TEST_F(Scheduler, CriticalSections) {
    struct Case {
        // Call 1 clears bit 0 and returns its old value in v0. Call 2 ORs in 0x401, so 0x404
        // becomes 0x405, and leaves v0 at its 0x99 marker.
        u32 number, status, want_status, want_v0;
    } const cases[] = {{1, 0x401, 0x400, 1}, {1, 0x400, 0x400, 0}, {2, 0x000, 0x401, 0x99}, {2, 0x404, 0x405, 0x99}};
    for (const Case& c : cases) {
        ctx.gpr[GPR_A0] = c.number;
        ctx.gpr[GPR_V0] = 0x99;
        ctx.cop0[COP0_STATUS] = c.status;
        ctx.pc = 0x80012008;
        EXPECT_EQ(exc_syscall(&ctx, 0), 0);
        EXPECT_EQ(ctx.pc, 0u);
        EXPECT_EQ(ctx.cop0[COP0_STATUS], c.want_status) << c.number << " " << c.status;
        EXPECT_EQ(ctx.gpr[GPR_V0], c.want_v0) << c.number << " " << c.status;
    }
}

TEST_F(Scheduler, OtherSystemCallsGoToTheGuestHandler) {
    ctx.gpr[GPR_A0] = 5;
    ctx.pc = 0x80012008;
    // The exit happens in a child process, so the context here keeps its a0 and pc for the second
    // half of the test, while the crash file stays on disk to be read.
    EXPECT_EXIT(exc_syscall(&ctx, 0), ::testing::ExitedWithCode(1), "SYSCALL 5 with no handler @ PC=0x80012008");
    EXPECT_EQ(read_file("psx_crash.txt"), "SYSCALL 5 with no handler @ PC=0x80012008\n");

    // A word at the RAM vector counts as an installed handler, yet with BEV set the ROM entry is
    // the one taken.
    m.poke(0x80000080, {0x3C1A8002});
    ctx.cop0[COP0_STATUS] = 0x00400401;   // BEV: the ROM's entry
    EXPECT_EQ(exc_syscall(&ctx, 0), 1);
    EXPECT_EQ(bios_last_key, 0x1FC00180u);
    EXPECT_EQ(ctx.cop0[COP0_EPC], 0x80012008u);
    // Exception code 8, a system call, sits in bits 2-6 and so reads as 0x20. Below, the push
    // shifts Status's low bits left by two, turning 0x401 into 0x404.
    EXPECT_EQ(ctx.cop0[COP0_CAUSE] & 0x7C, 0x20u);
    EXPECT_EQ(ctx.cop0[COP0_STATUS], 0x00400404u);
}

TEST_F(Scheduler, ChangeThreadThatCannotSwitch) {
    two_threads();
    ctx.gpr[GPR_A0] = 3;
    ctx.gpr[GPR_A1] = TCB_A;   // the running block
    ctx.gpr[S4] = 9;
    EXPECT_EQ(exc_syscall(&ctx, 0), 0);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(ctx.gpr[S4], 9u) << "nothing was reloaded";

    // Not a multiple of 192 from the table: back into the current thread.
    m.poke(TCB_A + 12 + 4 * (S4 - 1), {0x44});
    // The offset is 196, so no block starts there. Return value 1 means the context was reloaded
    // and execution goes on at ctx.pc, unlike the 0 above.
    ctx.gpr[GPR_A1] = TCB_B + 4;
    EXPECT_EQ(exc_syscall(&ctx, 0), 1);
    EXPECT_EQ(ctx.pc, THREAD_A);
    EXPECT_EQ(ctx.gpr[S4], 0x44u);
    EXPECT_EQ(m.peek(CELL), TCB_A);
}

TEST_F(Scheduler, SwitchAndSwitchBack) {
    for (const char* mode : {"1", "0"}) {
        // Each mode gets a fresh fixture, and the mode must be set afterwards because SetUp clears
        // the variable. Mode 0 runs the threads on fibers.
        SetUp();
        env_set("PSX_HLE_SCHEDULER", mode);
        runtime_switches_read();
        two_threads();
        sched_run_loop(&ctx);
        EXPECT_EQ(m.peek(0x80050020), 0x77u) << "mode " << mode << ": B ran";
        EXPECT_EQ(ctx.gpr[S4], 0x55u) << "mode " << mode << ": A went on after its call";
        EXPECT_EQ(ctx.gpr[GPR_V0], 1u) << "mode " << mode << ": A's registers as of its call";
        EXPECT_EQ(m.peek(CELL), TCB_A) << "mode " << mode;
        EXPECT_EQ(m.peek(TCB_A + 136), THREAD_A + 0x10) << "mode " << mode << ": A was saved to resume after the call";
        EXPECT_FALSE(sched_loop_running());
        env_unset("PSX_HLE_SCHEDULER");
        runtime_switches_read();
    }
}

TEST_F(Scheduler, FiberStackFloor) {
    env_set("PSX_FIBER_STACK_KB", "100");
    runtime_switches_read();
    // A request below the floor is raised to 256 KB; with the variable unset the size is 1024 KB.
    EXPECT_EQ(sched_fiber_stack_kb(), 256u);
    env_unset("PSX_FIBER_STACK_KB");
    runtime_switches_read();
    EXPECT_EQ(sched_fiber_stack_kb(), 1024u);
}

TEST_F(Scheduler, ThirtyThirdFiberIsFatal) {
    env_set("PSX_HLE_SCHEDULER", "0");
    env_set("PSX_FIBER_STACK_KB", "256");
    runtime_switches_read();
    // Every thread calls change-thread for the next block (held in its a1).
    make_threads(40);
    // All forty threads share this code, which never sets a1. Each gets its target from its own
    // block, and the modulo closes the ring from block 39 to block 0, so new fibers keep being
    // needed before any thread finishes.
    m.poke(0x80021200, {0x0C000150, 0, 0x00000008, 0});
    for (u32 i = 0; i < 40; ++i) {
        m.poke(TABLE + 192 * i + 136, {0x80021200});
        m.poke(TABLE + 192 * i + 12 + 4 * (GPR_A1 - 1), {TABLE + 192 * ((i + 1) % 40)});
    }
    EXPECT_EXIT(sched_run_loop(&ctx), ::testing::ExitedWithCode(1), "BIOS thread fiber table full");
    env_unset("PSX_HLE_SCHEDULER");
    env_unset("PSX_FIBER_STACK_KB");
    runtime_switches_read();
}

TEST_F(Scheduler, ThreadBlockLayout) {
    make_threads(2);
    // Every register holds a value naming it, so a shifted slot shows up: offset 12 must hold r1
    // (0x101) and offset 132 r31 (0x11F).
    for (u32 r = 0; r < 32; ++r) ctx.gpr[r] = 0x100 + r;
    ctx.hi = 0xAAAA;
    ctx.lo = 0xBBBB;
    ctx.cop0[COP0_STATUS] = 0x40000401;
    ctx.cop0[COP0_CAUSE] = 0x400;   // stale: nothing is pending
    // This marker would be overwritten by 0x11A if the save stored k0.
    m.poke(TCB_B + 12 + 4 * (K0 - 1), {0xCAFE});
    save_context_to_tcb(&ctx, TCB_B, 0x80012000);
    EXPECT_EQ(m.peek(TCB_B + 12), 0x101u);
    EXPECT_EQ(m.peek(TCB_B + 132), 0x11Fu);
    EXPECT_EQ(m.peek(TCB_B + 12 + 4 * (K0 - 1)), 0xCAFEu) << "the k0 slot is not written";
    EXPECT_EQ(m.peek(TCB_B + 136), 0x80012000u);
    EXPECT_EQ(m.peek(TCB_B + 148), 0x40000404u) << "pushed form";

    // Starting from zeroes shows that the values come from the block; only the memory callbacks
    // are carried over, since the restore reads guest memory through them.
    CpuContext other{};
    other.read32 = ctx.read32;
    other.write32 = ctx.write32;
    EXPECT_EQ(restore_context_from_tcb(&other, TCB_B), 0x80012000u);
    EXPECT_EQ(other.gpr[5], 0x105u);
    EXPECT_EQ(other.gpr[K0], 0x80012000u) << "k0 holds the resume PC";
    EXPECT_EQ(other.hi, 0xAAAAu);
    EXPECT_EQ(other.cop0[COP0_STATUS], 0x40000401u);
    EXPECT_EQ(other.cop0[COP0_CAUSE], 0u) << "the interrupt bit follows the controller";
    // A block's first word is returned only for an address that starts a block inside the table.
    // The middle of a block and the address just past the last one both give 0.
    EXPECT_EQ(kernel_tcb_at(&ctx, TCB_B), 0x4000u);
    EXPECT_EQ(kernel_tcb_at(&ctx, TCB_B + 96), 0u);
    EXPECT_EQ(kernel_tcb_at(&ctx, TABLE + 2 * 192), 0u);
}

TEST_F(Scheduler, SentinelNeverPersistsInABlock) {
    make_threads(1);
    EXPECT_EXIT(save_context_to_tcb(&ctx, TCB_A, EXC_SENTINEL_PC), ::testing::ExitedWithCode(1),
                "exception sentinel 0x80000048 persisted in TCB 0x8000E100 resume PC \\(save_context_to_tcb\\)");
    // PC 0 is refused as well as the sentinel, and the exact comparison below shows that a new
    // crash replaces the file's earlier text.
    EXPECT_EXIT(sched_restart_at_pc(0), ::testing::ExitedWithCode(1), "non-dispatchable resume PC 0x00000000");
    EXPECT_EQ(read_file("psx_crash.txt"), "savestate restore: non-dispatchable resume PC 0x00000000\n");
}

TEST_F(Scheduler, TrapsWriteTheCrashFile) {
    struct Case {
        const char* what;
        void (*trap)(CpuContext*);
        const char* text;
    } const cases[] = {
        {"break", [](CpuContext* c) { exc_break(c, 0x12345, 0x80012004); }, "BREAK @ PC=0x80012004, code=0x12345\n"},
        {"overflow", [](CpuContext* c) { c->pc = 0x80012010; exc_overflow(c); }, "OVERFLOW @ PC=0x80012010\n"},
    };
    for (const Case& c : cases) {
        // The empty pattern accepts any error output; the crash file carries the real check.
        EXPECT_EXIT(c.trap(&ctx), ::testing::ExitedWithCode(1), "") << c.what;
        EXPECT_EQ(read_file("psx_crash.txt"), c.text) << c.what;
    }
    // The dump lists eleven words, so entry 10 is at 0x800DFF08 and the mask word follows at
    // 0x800DFF0C.
    m.poke(0x800DFEE0, {0x11, 0x22});
    m.poke(0x800DFF0C, {0x7});
    ctx.gpr[16] = 0x16;
    EXPECT_EXIT(exc_address_error(&ctx, 0x80010001, 0xBFC01234), ::testing::ExitedWithCode(1), "ADEL");
    const std::string crash = read_file("psx_crash.txt");
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(crash.rfind("ADEL: addr=0x80010001 PC=0xBFC01234 ra=0x00000000 v0=0x00000000 a0=0x00000000 t9=0x00000000 "
                          "(hit #1)\n  Callback table at 0x800DFEE0: [0]=0x00000011 [1]=0x00000022 [2]=0x00000000",
                          0),
              0u)
        << crash;
    EXPECT_NE(crash.find(" [10]=0x00000000\n  Mask=0x00000007 s0=0x00000016 s1=0x00000000 s2=0x00000000\n"),
              std::string::npos)
        << crash;
}

}  // namespace
