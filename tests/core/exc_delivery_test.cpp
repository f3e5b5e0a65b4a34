// Exception delivery at safe points: when a poll delivers, the vector and
// EPC it uses, nested handler runs, the re-delivery deadline, the restore
// modes and thread switches made by a handler (at once or deferred).
#include "core/exc/exc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/abi/bios_loop.h"
#include "core/abi/unit_support.h"
#include "core/bus/code_validity.h"
#include "core/exc/savestate_port.h"
#include "core/time/clock.h"
#include "core/cpu/precise_slice.h"
#include "core/cpu/slice_stats.h"
#include "core/dispatch/dispatch.h"
#include "core/cpu/interp_handoff.h"
#include "core/exc/exc_internal.h"
#include "core/time/irq.h"
#include "core/exc/scheduler.h"
#include "platform/env.h"
#include "tests/support/guest_machine.h"
#include "platform/switches.h"

namespace {

constexpr u32 HANDLER = 0x80020000;
constexpr u32 DATA = 0x80050000;   // handler data: [0] runs, [4] k0 at entry, [8] I_STAT write,
                                   // [12] re-enable interrupts, [16] new current thread block
constexpr u32 RESUME = 0x80012000;   // where the interrupted translated code goes on
constexpr u32 K1 = 27, T3 = 11;

// An interrupt handler, interpreted from RAM. It counts its runs, writes
// the configured word to I_STAT, clears the software interrupt bits and
// returns to EPC with RFE in the delay slot. Optionally it re-enables
// interrupts first (and jumps, which polls) and switches the current
// thread block.
const u32 k_handler[] = {
    0x3C1B8005,   // 00 lui k1, 0x8005
    0xAF7A0004,   // 04 sw k0, 4(k1)
    0x40117000,   // 08 mfc0 s1, EPC
    0x8F6B0000,   // 0C lw t3, 0(k1)
    0x8F6C0008,   // 10 lw t4, 8(k1)
    0x8F6E000C,   // 14 lw t6, 12(k1)
    0x256B0001,   // 18 addiu t3, t3, 1
    0xAF6B0000,   // 1C sw t3, 0(k1)
    0x11C00006,   // 20 beq t6, zero, 3C
    0x00000000,   // 24 nop
    0x400D6000,   // 28 mfc0 t5, SR
    0x35AD0001,   // 2C ori t5, t5, 1
    0x408D6000,   // 30 mtc0 t5, SR
    0x0800800F,   // 34 j 3C (a poll with interrupts on)
    0x00000000,   // 38 nop
    0x8F6F0010,   // 3C lw t7, 16(k1)
    0x00000000,   // 40 nop
    0x11E00003,   // 44 beq t7, zero, 54
    0x00000000,   // 48 nop
    0x3C188001,   // 4C lui t8, 0x8001
    0xAF0FE000,   // 50 sw t7, -0x2000(t8): the current-thread cell at 0x8000E000
    0x3C011F80,   // 54 lui at, 0x1F80
    0xAC2C1070,   // 58 sw t4, 0x1070(at)
    0x40806800,   // 5C mtc0 zero, cause
    0x02200008,   // 60 jr s1
    0x42000010,   // 64 rfe
};

class Delivery : public ::testing::Test {
protected:
    GuestMachine m;
    CpuContext& ctx = m.ctx;
    void SetUp() override {
        for (const char* v : {"PSX_SAME_THREAD_RESTORE", "PSX_DEFER_SWITCH", "PSX_EXC_CLEAR_RESUME_LATCH", "PSX_HLE_SCHEDULER"})
            env_unset(v);
        runtime_switches_read();
        exc_reread_settings();
        m.reset("delivery");
        m.load_game_code();
        for (u32 i = 0; i < sizeof k_handler / 4; ++i) m.poke(HANDLER + 4 * i, {k_handler[i]});
        m.poke(0x80000080, {0x3C1A8002, 0x275A0000});   // lui k0, 0x8002 / addiu k0, k0, 0
        m.poke(DATA, {0, 0, 0, 0, 0});
        ctx.cop0[COP0_STATUS] = 0x401;
    }
    void raise(u32 lines) {
        irq_mask = 0x7FF;
        for (u32 l = 0; l < 11; ++l)
            if (lines & (1u << l)) irq_raise(l, 0);
    }
    u32 runs(void) const { return m.peek(DATA); }
    u64 deliveries(void) const {
        u64 d = 0;
        exc_get_poll_counters(nullptr, nullptr, nullptr, nullptr, nullptr, &d);
        return d;
    }
};

TEST_F(Delivery, StatusDecidesWhetherAPollDelivers) {
    struct Case {
        const char* what;
        u32 status, cause, lines;
        u32 want_runs;
    } const cases[] = {
        {"enabled line 0", 0x401, 0, 1, 1},
        {"bit 10 clear", 0x001, 0, 1, 0},
        {"interrupts off", 0x400, 0, 1, 0},
        {"software interrupt, I_STAT 0", 0x101, 0x100, 0, 1},
        {"software interrupt masked", 0x001, 0x100, 0, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        ctx.cop0[COP0_STATUS] = c.status;
        ctx.cop0[COP0_CAUSE] = c.cause;
        raise(c.lines);
        u64 masked_before = 0, masked_after = 0;
        exc_get_poll_counters(nullptr, &masked_before, nullptr, nullptr, nullptr, nullptr);
        exc_safe_point(&ctx, RESUME);
        exc_get_poll_counters(nullptr, &masked_after, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(runs(), c.want_runs) << c.what;
        if (c.what == cases[1].what) EXPECT_EQ(masked_after - masked_before, 1u) << c.what;
        if (!c.want_runs) continue;
        EXPECT_EQ(ctx.cop0[COP0_EPC], RESUME) << c.what;
        EXPECT_EQ(ctx.cop0[COP0_CAUSE] & 0x7C, 0u) << c.what;
        EXPECT_EQ(ctx.cop0[COP0_STATUS], c.status) << c.what << ": RFE popped what delivery pushed";
        EXPECT_EQ(m.peek(DATA + 4), HANDLER) << c.what << ": the ADDIU's register held the vector";
        EXPECT_EQ(ctx.gpr[K1], 0u) << c.what << ": the interrupted registers came back";
        EXPECT_FALSE(exc_handler_active()) << c.what;
        EXPECT_EQ(bios_dispatch_depth, 0) << c.what;
    }
}

TEST_F(Delivery, NoResumablePcUsesTheSentinel) {
    m.poke(0x80000048, {0xDEADBEEF});
    raise(1);
    ctx.gpr[T3] = 0x1234;
    deliver_exception(&ctx);   // no compiled or site resume PC
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(ctx.cop0[COP0_EPC], EXC_SENTINEL_PC);
    EXPECT_EQ(m.peek(0x80000048), 0u);
    EXPECT_EQ(ctx.gpr[T3], 0x1234u) << "registers come back after a sentinel delivery";
    EXPECT_FALSE(exc_handler_active());
}

TEST_F(Delivery, RedeliveryDeadline) {
    struct Case {
        const char* what;
        u32 lines, istat_write;
        u64 wait;   // cycles before the request may come again
    } const cases[] = {
        {"unacknowledged line 0", 1, 0xFFFFFFFF, 8192},
        {"unacknowledged line 7", 0x80, 0xFFFFFFFF, 8192},
        {"one of two acknowledged", 0x5, ~4u, 128},
        {"line 7 acknowledged, line 0 left", 0x81, ~0x80u, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        m.poke(DATA + 8, {c.istat_write});
        raise(c.lines);
        exc_safe_point(&ctx, RESUME);
        ASSERT_EQ(runs(), 1u) << c.what;
        if (c.wait) {
            clock_add_cycles((u32)c.wait - 1);
            exc_safe_point(&ctx, RESUME);
            EXPECT_EQ(runs(), 1u) << c.what << ": before the deadline";
            clock_add_cycles(1);
        }
        exc_safe_point(&ctx, RESUME);
        EXPECT_EQ(runs(), 2u) << c.what << ": at the deadline";
    }
}

TEST_F(Delivery, SecondLevelNestsThirdIsRefused) {
    m.poke(DATA + 12, {1});   // each run re-enables interrupts and polls
    m.poke(DATA + 8, {0xFFFFFFFF});
    raise(1);
    u64 refused_before = 0, refused_after = 0;
    exc_get_delivery_stats(nullptr, nullptr, nullptr, nullptr, nullptr, &refused_before);
    exc_safe_point(&ctx, RESUME);
    exc_get_delivery_stats(nullptr, nullptr, nullptr, nullptr, nullptr, &refused_after);
    EXPECT_EQ(runs(), 2u);
    EXPECT_GE(refused_after - refused_before, 1u);
    EXPECT_FALSE(exc_handler_active());
    EXPECT_EQ(ctx.pc, RESUME) << "the outer handler returned to its own EPC";
    EXPECT_EQ(ctx.gpr[K1], 0u);
}

TEST_F(Delivery, RestoreModes) {
    struct Case {
        const char* env;
        bool restored;
    } const cases[] = {{nullptr, true}, {"7", true}, {"1", true}, {"0", false}, {"2", false}};
    for (const Case& c : cases) {
        SetUp();
        if (c.env) env_set("PSX_SAME_THREAD_RESTORE", c.env);
        runtime_switches_read();
        exc_reread_settings();
        raise(1);
        exc_safe_point(&ctx, RESUME);
        ASSERT_EQ(runs(), 1u) << (c.env ? c.env : "unset");
        EXPECT_EQ(ctx.gpr[K1] == 0, c.restored) << (c.env ? c.env : "unset");
        env_unset("PSX_SAME_THREAD_RESTORE");
        runtime_switches_read();
    }
}

TEST_F(Delivery, BevSelectsTheRomVector) {
    ctx.cop0[COP0_STATUS] = 0x00400401;
    raise(1);
    exc_safe_point(&ctx, RESUME);
    EXPECT_EQ(bios_last_key, 0x1FC00180u);
    EXPECT_EQ(runs(), 0u);
}

// A handler interpreted from RAM that returns by JR with RFE in its slot
// to interpreted code: the handler's run ends at that jump. The code it
// returns to does not run inside the handler's run, where its stores would
// land but its registers be undone by the restore of the interrupted ones.
TEST_F(Delivery, HandlerReturnEndsTheInterpretedRun) {
    constexpr u32 INTERRUPTED = 0x80030000;
    m.poke(INTERRUPTED, {0x3C088005, 0x24090001, 0xAD090040, 0x00000008, 0});   // t0 = DATA / t1 = 1 / sw t1, 0x40(t0) / jr zero
    mem_mark_code_dirty(INTERRUPTED & 0x1FFFFFFF, 20);   // code that must be interpreted, as a bare run's
    raise(1);
    exc_safe_point(&ctx, INTERRUPTED);
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(m.peek(DATA + 0x40), 0u) << "the interrupted code ran inside the handler's run";
    EXPECT_EQ(ctx.pc, INTERRUPTED) << "the guest goes on where it was interrupted";
    EXPECT_FALSE(exc_handler_active());
}

TEST_F(Delivery, LongjmpOutOfTheHandlerGoesOnWithTheGuest) {
    // A handler that longjmps (kernel 0x580) to a saved context at 0x80023000,
    // which stores a marker and stops: the delivery point re-enters the
    // guest there; the handler never returns by RFE.
    m.poke(0x80022000, {0x3C048005, 0x34840100, 0x0C000160, 0x24050009});   // a0 = buffer / jal 0x580 / a1 = 9
    m.poke(0x80050100, {0x80023000, 0x801FF000, 0x5555});                    // ra, sp, s0
    m.poke(0x80023000, {0x3C088005, 0xAD020030, 0x00000008, 0});             // sw v0, 0x30(t0) / jr zero
    m.poke(0x80000080, {0x3C1A8002, 0x275A2000});
    raise(1);
    exc_safe_point(&ctx, RESUME);
    EXPECT_EQ(m.peek(0x80050030), 9u) << "the guest went on at the restored PC with longjmp's value";
    const IrqContextRecord& rec = g_exc.ring[(g_exc.ring_seq - 1) & (IRQ_RING - 1)];
    EXPECT_EQ(rec.reentries, 1u) << "through the delivery point, not inside the abandoned handler's frames";
    EXPECT_EQ(rec.exit_pc, 0u);
    EXPECT_FALSE(exc_handler_active());
    EXPECT_EQ(bios_dispatch_depth, 0);
}

TEST_F(Delivery, ThreadChangeInsideTheHandlerReturnsIntoTheThread) {
    // The current block holds the interrupted context (as the BIOS's
    // exception entry saves it); a change-thread call from the handler
    // resumes it and ends the handler.
    m.poke(0x80000108, {0x8000E000});
    m.poke(0x80000110, {0x8000E100, 2 * 192});
    m.poke(0x8000E000, {0x8000E100});
    m.poke(0x8000E100, {0x4000});
    m.poke(0x8000E100 + 136, {RESUME});
    m.poke(0x8000E100 + 148, {0x404});
    m.poke(0x8000E1C0, {0x4000});
    m.poke(0x80022000, {0x3C058000, 0x34A5E1C0, 0x0C000150, 0});   // a1 = block B / jal 0x540
    m.poke(0x80000080, {0x3C1A8002, 0x275A2000});
    raise(1);
    ctx.gpr[T3] = 0x1234;
    exc_safe_point(&ctx, RESUME);
    EXPECT_FALSE(exc_handler_active());
    EXPECT_EQ(ctx.pc, RESUME);
    EXPECT_EQ(ctx.gpr[T3], 0x1234u) << "same thread, same EPC: the interrupted registers came back";
    EXPECT_EQ(m.peek(0x8000E000), 0x8000E100u) << "no switch";
}

TEST_F(Delivery, PreciseSliceDeliversAtTheBlockStart) {
    // How many instructions one handler run interprets.
    raise(1);
    u64 handler = cpu_dispatch_instruction_count();
    exc_safe_point(&ctx, RESUME);
    handler = cpu_dispatch_instruction_count() - handler;
    ASSERT_GT(handler, 0u);
    env_set("PSX_PRECISE_SLICE", "1");
    runtime_switches_read();
    cpu_precise_slice_read_setting();
    struct Case {
        const char* what;
        u32 lines;
        i32 want_result;
        u32 want_runs;
        u64 want_interpreted;
    } const cases[] = {
        {"nothing due: the block runs translated", 0, 0, 0, 0},
        {"deliverable: handler first, then the block interpreted", 1, 1, 1, handler + 3},
    };
    for (const Case& c : cases) {
        SetUp();
        raise(c.lines);
        ctx.gpr[GPR_RA] = 0x80001234;
        const u64 interpreted = cpu_dispatch_instruction_count();
        PreciseSliceStats before{}, after{};
        cpu_get_precise_slice_stats(&before);
        // As the translated block at the function's start asks.
        EXPECT_EQ(cpu_precise_slice_check(&ctx, GAME_FN_INC_V0, 3, 0), c.want_result) << c.what;
        EXPECT_EQ(runs(), c.want_runs) << c.what;
        EXPECT_EQ(cpu_dispatch_instruction_count() - interpreted, c.want_interpreted) << c.what;
        cpu_get_precise_slice_stats(&after);
        EXPECT_EQ(after.fired - before.fired, c.want_runs) << c.what;
        EXPECT_EQ(after.irq_taken - before.irq_taken, c.want_runs) << c.what;
        EXPECT_EQ(after.dirty_insns, cpu_dispatch_instruction_count()) << c.what;
        if (!c.want_result) continue;
        // The closing line's view of the slice: it interpreted the handler
        // and the block, and left the game text at the return address.
        EXPECT_EQ(after.exit_pc, 0x80001234u) << c.what;
        EXPECT_EQ(after.reason, (u32)SLICE_EXIT_TRANSFER) << c.what;
        EXPECT_EQ(after.iter, c.want_interpreted) << c.what;
        EXPECT_EQ(after.in_text, 0u) << c.what;
        EXPECT_EQ(after.dispatchable, 0u) << c.what;
        EXPECT_EQ(after.dirty, 0u) << c.what;
        EXPECT_EQ(after.want, (u32)SLICE_WANT_DELIVERABLE) << c.what;
        EXPECT_EQ(ctx.cop0[COP0_EPC], GAME_FN_INC_V0) << c.what;
        EXPECT_EQ(ctx.gpr[GPR_V0], 1u) << c.what;
        EXPECT_EQ(ctx.pc, 0x80001234u) << c.what << ": the slice ends where control leaves the game code";
        EXPECT_FALSE(cpu_precise_slice_active());
    }
    env_unset("PSX_PRECISE_SLICE");
    runtime_switches_read();
    precise_slice_armed = 0;
}

// What a run of block-end polls left behind.
struct PollOutcome {
    u32 runs;
    u64 polls, masked, idle, decision_polls, decisions, deliveries;
    u32 blocked, services, service_pc;
    u64 cycles;
    u32 gpr[32], sr, cause, epc;
    bool deferred;
    u32 moved, pc;         // interpreter branch polls: how many moved control, the last PC
    u64 since_poll;        // interpreted instructions since the last poll
};

void expect_same_outcome(const PollOutcome& full, const PollOutcome& quick, const char* what) {
    EXPECT_EQ(quick.runs, full.runs) << what;
    EXPECT_EQ(quick.polls, full.polls) << what;
    EXPECT_EQ(quick.masked, full.masked) << what;
    EXPECT_EQ(quick.idle, full.idle) << what;
    EXPECT_EQ(quick.decision_polls, full.decision_polls) << what;
    EXPECT_EQ(quick.decisions, full.decisions) << what;
    EXPECT_EQ(quick.deliveries, full.deliveries) << what;
    EXPECT_EQ(quick.blocked, full.blocked) << what;
    EXPECT_EQ(quick.services, full.services) << what;
    EXPECT_EQ(quick.service_pc, full.service_pc) << what;
    EXPECT_EQ(quick.cycles, full.cycles) << what;
    for (int r = 0; r < 32; ++r) EXPECT_EQ(quick.gpr[r], full.gpr[r]) << what << ": register " << r;
    EXPECT_EQ(quick.sr, full.sr) << what;
    EXPECT_EQ(quick.cause, full.cause) << what;
    EXPECT_EQ(quick.epc, full.epc) << what;
    EXPECT_EQ(quick.deferred, full.deferred) << what;
    EXPECT_EQ(quick.moved, full.moved) << what;
    EXPECT_EQ(quick.pc, full.pc) << what;
    EXPECT_EQ(quick.since_poll, full.since_poll) << what;
}

u32 s_services = 0, s_service_pc = 0;
void count_service(CpuContext*, u32 pc) {
    ++s_services;
    s_service_pc = pc;
}

// The block end of translated code and the taken branch of interpreted
// code test inline whether a poll could do more than count, and call the
// full poll only then. From the same start, a run of polls through that
// test and through the full poll must end alike: the same deliveries,
// registers, services, counters, time and (for the branch) outcome.
TEST_F(Delivery, InlinePollCheckAgreesWithTheFullPoll) {
    struct Case {
        const char* what;
        u32 status, cause;
        u32 lines, raise_at;   // interrupt lines raised before poll raise_at
        bool deferred;         // a deferred switch waits (and is dropped: A is not current)
        bool reread;           // the idle skip is decided again at the next poll
        bool handler;          // a handler runs (interrupts enabled in it)
        u32 cycles;            // cycles between polls (0: the same cycle, and the same address)
        u32 polls;
        u32 want_runs, want_services;
    } const cases[] = {
        {"nothing pending, services due on the 16384th blocked poll", 0x401, 0, 0, 0, false, false, false, 7, 16400, 0, 1},
        {"an interrupt arrives between block ends", 0x401, 0, 1, 5, false, false, false, 7, 12, 1, 0},
        {"a masked interrupt", 0x001, 0, 1, 3, false, false, false, 7, 12, 0, 0},
        {"a software interrupt", 0x101, 0x100, 0, 0, false, false, false, 7, 4, 1, 1},
        {"a deferred thread switch waits", 0x401, 0, 0, 0, true, false, false, 7, 4, 0, 1},
        {"the idle skip is not decided yet", 0x401, 0, 0, 0, false, true, false, 7, 4, 0, 0},
        {"a handler runs", 0x401, 0, 0, 0, false, false, true, 7, 4, 0, 0},
        {"the same address on the same cycle, after a delivery", 0x401, 0, 1, 0, false, false, false, 0, 4, 1, 0},
    };
    const SaveStatePort port = {count_service, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    for (const Case& c : cases) {
        for (const bool branch : {false, true}) {
            PollOutcome got[2];
            for (int inline_check = 0; inline_check < 2; ++inline_check) {
                SetUp();
                savestate_install_port(&port);
                s_services = s_service_pc = 0;
                m.poke(DATA + 8, {0xFFFFFFFE});   // the handler acknowledges line 0
                ctx.cop0[COP0_STATUS] = c.status;
                ctx.cop0[COP0_CAUSE] = c.cause;
                if (c.reread) exc_reread_settings();
                if (c.handler) {
                    g_exc.handler_active = 1;
                    exc_update_gate();
                }
                if (c.deferred) {
                    g_exc.deferred_switch_pending = 1;
                    g_exc.deferred_from_tcb = 0x8000E100;
                    g_exc.deferred_to_tcb = 0x8000E1C0;
                    exc_update_gate();
                }
                PollOutcome before{};
                exc_get_poll_counters(&before.polls, &before.masked, &before.idle, &before.decision_polls, &before.decisions,
                                      &before.deliveries);
                before.blocked = exc_get_blocked_poll_count();
                cpu_dispatch_mark_polled();
                u32 moved = 0;
                for (u32 n = 0; n < c.polls; ++n) {
                    if (c.lines && n == c.raise_at) raise(c.lines);
                    clock_add_cycles(c.cycles);
                    const u32 at = c.cycles ? RESUME + 4 * (n % 8) : RESUME;
                    if (branch) {
                        // As the interpreter's stretch polls at a taken branch.
                        ctx.pc = at;
                        if (inline_check) moved += cpu_interp_branch_poll(&ctx, at);
                        else if (!exc_already_polled_at(at)) moved += cpu_poll_at(&ctx, at, SITE_INTERP_BRANCH);
                    } else if (inline_check) {
                        tu_safe_point(&ctx, at);
                    } else {
                        exc_safe_point(&ctx, at);
                    }
                }
                PollOutcome& o = got[inline_check];
                o = PollOutcome{};
                o.moved = moved;
                o.pc = ctx.pc;
                o.since_poll = cpu_dispatch_instructions_since_poll();
                o.runs = runs();
                exc_get_poll_counters(&o.polls, &o.masked, &o.idle, &o.decision_polls, &o.decisions, &o.deliveries);
                o.polls -= before.polls;
                o.masked -= before.masked;
                o.idle -= before.idle;
                o.decision_polls -= before.decision_polls;
                o.decisions -= before.decisions;
                o.deliveries -= before.deliveries;
                o.blocked = exc_get_blocked_poll_count() - before.blocked;
                o.services = s_services;
                o.service_pc = s_service_pc;
                o.cycles = clock_now();
                std::memcpy(o.gpr, ctx.gpr, sizeof o.gpr);
                o.sr = ctx.cop0[COP0_STATUS];
                o.cause = ctx.cop0[COP0_CAUSE];
                o.epc = ctx.cop0[COP0_EPC];
                o.deferred = exc_deferred_switch_pending();
                savestate_install_port(nullptr);
                if (c.handler) {
                    g_exc.handler_active = 0;
                    exc_update_gate();
                }
            }
            const std::string what = std::string(c.what) + (branch ? " (interpreted branch)" : " (block end)");
            expect_same_outcome(got[0], got[1], what.c_str());
            EXPECT_GE(got[0].polls, c.polls) << what << ": every block end is a poll (a handler polls as well)";
            EXPECT_EQ(got[0].runs, c.want_runs) << what;
            EXPECT_EQ(got[0].services, c.want_services) << what;
            EXPECT_FALSE(got[0].deferred) << what << ": the full poll dropped the switch";
        }
    }
}

// Two thread blocks: A (current) and B, which stores 0x77 and stops.
class ThreadSwitch : public Delivery {
protected:
    static constexpr u32 TCB_A = 0x8000E100, TCB_B = 0x8000E1C0;
    void SetUp() override {
        Delivery::SetUp();
        m.poke(0x80000108, {0x8000E000});
        m.poke(0x80000110, {0x8000E100, 2 * 192});
        m.poke(0x8000E000, {TCB_A});
        m.poke(TCB_A, {0x4000});
        m.poke(TCB_A + 136, {GAME_FN_CALLER});
        m.poke(TCB_A + 148, {0x404});
        m.poke(TCB_B, {0x4000});
        m.poke(TCB_B + 136, {0x80021000});
        m.poke(TCB_B + 148, {0x404});
        // B: lui t0, 0x8005 / addiu t1, zero, 0x77 / sw t1, 0x20(t0) / jr zero / nop
        m.poke(0x80021000, {0x3C088005, 0x24090077, 0xAD090020, 0x00000008, 0});
        m.poke(DATA + 16, {TCB_B});   // the handler makes B current
        raise(1);
    }
};

TEST_F(ThreadSwitch, HandlerSwitchGoesThroughTheRunLoop) {
    env_set("PSX_DEFER_SWITCH", "0");
    runtime_switches_read();
    exc_reread_settings();
    sched_run_loop(&ctx);
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(m.peek(DATA + 0x20), 0x77u) << "thread B ran";
    EXPECT_EQ(m.peek(0x8000E000), TCB_B);
    EXPECT_EQ(m.peek(TCB_A + 136), GAME_FN_CALLER) << "the runtime saved nothing into A";
    EXPECT_FALSE(exc_deferred_switch_pending());
}

TEST_F(ThreadSwitch, DeferredSwitchHappensAtALaterPoll) {
    // The delivery happens at the game dispatcher's poll before the first
    // function; the switch waits for the next poll of translated code, at
    // that function's block end.
    sched_run_loop(&ctx);
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(m.peek(DATA + 0x20), 0x77u) << "thread B ran";
    EXPECT_EQ(m.peek(0x8000E000), TCB_B);
    EXPECT_EQ(m.peek(TCB_A + 136), GAME_FN_INC_V0) << "A was saved at the later poll, resuming at its target";
    EXPECT_EQ(m.peek(TCB_A + 12 + 4 * 30), GAME_FN_CALLER_RET) << "A had run its first block: ra set by its call";
    EXPECT_FALSE(exc_deferred_switch_pending());
}

}  // namespace
