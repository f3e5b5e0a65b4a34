// Root counters: clock sources, target and overflow events in every mode,
// register side effects, the clock's event source and chunk 5.
#include "devices/timers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/time/clock.h"
#include "core/time/irq.h"
#include "core/bus/memory.h"
#include "tests/support/clock_fixture.h"

namespace {

// Drives the three root counters through their registers, steps them by CPU cycles and checks
// counters, mode flags, interrupt counts and pending lines. One advance steps the three timers
// together, so a timer programmed early in a test keeps running through the later parts. The first
// tests call timers_advance directly; later ones go through the clock and the bus, and the last
// two through the saved chunk. Timer, clock and interrupt state is global, which is why the
// fixture resets it on both sides of a test.
constexpr u32 BASE = 0x1F801100;
// Timers lie 16 bytes apart, with the counter at offset 0, the mode at 4 and the target at 8:
// reg(2, 4) is 0x1F801124.
u32 reg(int timer, u32 offset) { return BASE + 16 * timer + offset; }

class Timers : public ::testing::Test {
protected:
    void SetUp() override { clock_fixture_reset(); }
    void TearDown() override { clock_fixture_reset(); }
    // Programs a timer: the mode write restarts it, then counter and target.
    static void program(int t, u32 mode, u16 counter, u16 target) {
        // The mode goes first because writing it zeroes the counter; a start value written earlier
        // would be lost.
        timer_register_write(reg(t, 4), mode);
        timer_register_write(reg(t, 0), counter);
        timer_register_write(reg(t, 8), target);
    }
    static u16 counter(int t) { return (u16)timer_register_read(reg(t, 0)); }
    // Looks at the mode without the side effect of a register read, which clears the reached
    // flags.
    static u32 mode_peek(int t) {
        u32 m = 0;
        timer_get_state(t, nullptr, nullptr, &m, nullptr);
        return m;
    }
    // Counts events per timer, where irq_stat merges repeated raises into one bit. In toggle mode
    // the count includes the rising edge that leaves irq_stat alone.
    static u64 irqs(int t) {
        u64 n = 0;
        timer_get_state(t, nullptr, nullptr, nullptr, &n);
        return n;
    }
};

TEST_F(Timers, ClockSources) {
    struct Case { const char* what; int timer; u32 mode; u32 cycles; u16 want; };
    // The rows sit on either side of a tick: 5 cycles for the dot clock, 2146 for an hblank line,
    // 8 for the divided CPU clock.
    const Case cases[] = {
        {"timer 0 CPU clock", 0, 0, 1000, 1000},
        {"timer 0 dot clock, 4 cycles", 0, TIMER_MODE_SOURCE_BIT8, 4, 0},
        {"timer 0 dot clock, 5 cycles", 0, TIMER_MODE_SOURCE_BIT8, 5, 1},
        {"timer 1 hblank, one line less a cycle", 1, TIMER_MODE_SOURCE_BIT8, 2145, 0},
        {"timer 1 hblank, one line", 1, TIMER_MODE_SOURCE_BIT8, 2146, 1},
        {"timer 2 CPU clock ignores bit 8", 2, TIMER_MODE_SOURCE_BIT8, 100, 100},
        {"timer 2 CPU/8, 7 cycles", 2, TIMER_MODE_SOURCE_BIT9, 7, 0},
        {"timer 2 CPU/8, 80 cycles", 2, TIMER_MODE_SOURCE_BIT9, 80, 10},
    };
    for (const Case& c : cases) {
        timer_reset();
        timer_register_write(reg(c.timer, 4), c.mode);
        timers_advance(c.cycles);
        EXPECT_EQ(counter(c.timer), c.want) << c.what;
    }
    // The prescale carry accumulates across steps: 4 + 1 dot-clock cycles.
    timer_reset();
    timer_register_write(reg(0, 4), TIMER_MODE_SOURCE_BIT8);
    timers_advance(4);
    timers_advance(1);
    EXPECT_EQ(counter(0), 1);
    u16 c[3], tg[3];
    u32 m[3], tog[3], carry[3];
    // 4 cycles make no tick and are carried; the fifth completes one, so nothing is left over.
    timer_save_state(c, m, tg, tog, carry);
    EXPECT_EQ(carry[0], 0u);
}

TEST_F(Timers, TargetThenOverflowInOneChunk) {
    // 0xFFF0 -> 0x0010 passes the target and 0xFFFF in one step of 0x20.
    const u32 both = TIMER_MODE_IRQ_AT_TARGET | TIMER_MODE_IRQ_AT_FFFF;
    // The counter wraps on tick 16 and meets the target on tick 32, the last of the step, so an
    // event on the final tick has to count.
    program(0, both | TIMER_MODE_REPEAT, 0xFFF0, 0x0010);
    timers_advance(0x20);
    EXPECT_EQ(counter(0), 0x0010);
    EXPECT_EQ(irqs(0), 2u) << "repeat: target and overflow both raise";
    // Kept in a variable because this read clears the reached flags; a second read could not
    // supply the checks below.
    const u32 mode = timer_register_read(reg(0, 4));
    EXPECT_TRUE(mode & TIMER_MODE_REACHED_TARGET);
    EXPECT_TRUE(mode & TIMER_MODE_REACHED_FFFF);
    EXPECT_TRUE(mode & TIMER_MODE_NO_IRQ) << "pulse mode leaves the line idle";
    EXPECT_EQ(timer_register_read(reg(0, 4)) & (TIMER_MODE_REACHED_TARGET | TIMER_MODE_REACHED_FFFF), 0u)
        << "reading the mode clears the reached flags";
    EXPECT_EQ(irq_stat, 1u << IRQ_TIMER0);

    // One-shot: the target's interrupt clears the enables before the 0xFFFF check.
    program(1, both, 0xFFF0, 0x0010);
    timers_advance(0x20);
    EXPECT_EQ(irqs(1), 1u);
    EXPECT_EQ(mode_peek(1) & (both | TIMER_MODE_REPEAT), 0u);
    EXPECT_TRUE(mode_peek(1) & TIMER_MODE_REACHED_FFFF) << "the flag is still set";
    // A full wrap passes the target and 0xFFFF once more, but the enables are gone, so the count
    // stays.
    timers_advance(0x10000);
    EXPECT_EQ(irqs(1), 1u) << "a one-shot raises at most once until rewritten";
}

TEST_F(Timers, ResetAtTargetAndToggleMode) {
    // Reset at target 100, repeat, pulse: one interrupt per 100 ticks.
    program(0, TIMER_MODE_RESET_AT_TARGET | TIMER_MODE_IRQ_AT_TARGET | TIMER_MODE_REPEAT, 0, 100);
    // Laps end at ticks 100, 200 and 300, leaving 50. The period is the target itself, not the
    // target plus one.
    timers_advance(350);
    EXPECT_EQ(irqs(0), 3u);
    EXPECT_EQ(counter(0), 50);

    // Toggle mode: the line flips on each event and only the falling edge raises.
    program(2, TIMER_MODE_RESET_AT_TARGET | TIMER_MODE_IRQ_AT_TARGET | TIMER_MODE_REPEAT | TIMER_MODE_TOGGLE, 0, 10);
    // Drops the bits left by the first part. Timer 0 is still running but only goes from 50 to 70
    // in the next two steps, short of its target, so irq_stat shows timer 2 alone.
    irq_acknowledge(0);
    timers_advance(10);
    EXPECT_FALSE(mode_peek(2) & TIMER_MODE_NO_IRQ);
    EXPECT_EQ(irq_stat, 1u << IRQ_TIMER2);
    irq_acknowledge(0);
    timers_advance(10);
    EXPECT_TRUE(mode_peek(2) & TIMER_MODE_NO_IRQ);
    EXPECT_EQ(irq_stat, 0u) << "the rising edge raises nothing";
    EXPECT_EQ(irqs(2), 2u);

    // Toggle one-shot: the enables go even on the event that raised nothing.
    program(1, TIMER_MODE_IRQ_AT_TARGET | TIMER_MODE_TOGGLE, 0, 5);
    timers_advance(5);
    EXPECT_EQ(mode_peek(1) & TIMER_MODE_IRQ_AT_TARGET, 0u);
}

TEST_F(Timers, TargetEqualToCounterTakesAFullWrap) {
    program(0, TIMER_MODE_IRQ_AT_TARGET | TIMER_MODE_REPEAT, 0x1234, 0x1234);
    // Starting on the target is not an event; the counter has to come round to it again, 0x10000
    // ticks later. The argument is the interrupt mask, here with every line enabled.
    EXPECT_EQ(timer_cycles_to_event(0xFFFFFFFF), 0x10000u);
    timers_advance(0xFFFF);
    EXPECT_EQ(irqs(0), 0u);
    timers_advance(1);
    EXPECT_EQ(irqs(0), 1u);
    // Reset at target 0 counts 0x10000 ticks per interrupt.
    program(1, TIMER_MODE_RESET_AT_TARGET | TIMER_MODE_IRQ_AT_TARGET | TIMER_MODE_REPEAT, 0, 0);
    timers_advance(0x20000);
    EXPECT_EQ(irqs(1), 2u);
    EXPECT_EQ(counter(1), 0);
}

TEST_F(Timers, SilentTimerWithTinyTargetSurvivesAHugeStep) {
    // No interrupt is enabled, so this timer sets no deadline and a single step may span a huge
    // number of laps. The flags must still come out as if each lap had been counted.
    program(0, TIMER_MODE_RESET_AT_TARGET, 0, 3);
    timers_advance(1000001);   // 333,333 laps of 3 ticks, remainder 2
    EXPECT_EQ(counter(0), 2);
    EXPECT_TRUE(mode_peek(0) & TIMER_MODE_REACHED_TARGET);
    EXPECT_FALSE(mode_peek(0) & TIMER_MODE_REACHED_FFFF);
    program(1, 0, 0xFFF0, 0x8000);
    // 0xFFF0 + 0x30020 = 0x40010: four wraps, with the target passed three times on the way.
    timers_advance(0x30000 + 0x20);
    EXPECT_EQ(counter(1), 0x0010);
    EXPECT_TRUE(mode_peek(1) & TIMER_MODE_REACHED_TARGET);
    EXPECT_TRUE(mode_peek(1) & TIMER_MODE_REACHED_FFFF);
}

TEST_F(Timers, ModeWriteRestartsAndOtherOffsetsAreIgnored) {
    program(0, 0, 0, 0);
    timers_advance(500);
    // Only the low ten bits are taken from the write. The reached flags cannot be set this way,
    // and the idle-line bit comes up by itself.
    timer_register_write(reg(0, 4), 0xFFFF);
    EXPECT_EQ(counter(0), 0);
    EXPECT_EQ(mode_peek(0), 0x3FFu | TIMER_MODE_NO_IRQ);
    EXPECT_EQ(timer_register_read(reg(0, 0xC)), 0u);
    EXPECT_EQ(timer_register_read(BASE + 0x30), 0u);
    timer_register_write(BASE + 0x30, 5);   // beyond timer 2
    timer_register_write(reg(0, 0x8), 0x12345);
    EXPECT_EQ(timer_register_read(reg(0, 8)), 0x2345u);
}

TEST_F(Timers, EventSourceConvertsTicksToCpuCycles) {
    struct Case { const char* what; int timer; u32 mode; u16 counter; u16 target; u32 pre_cycles; u32 want; };
    // Ticks left times cycles per tick, less the carry: 10 dot-clock ticks are 50 cycles, 47 once
    // 3 have gone by. The 0xFFFF event falls on the wrap, so 0xFF00 is 0x100 ticks away and 0xFFFE
    // is two ticks, or 16 cycles at CPU/8. 0xFFFFFFFF means no event is due.
    const Case cases[] = {
        {"CPU clock, target", 0, TIMER_MODE_IRQ_AT_TARGET, 10, 100, 0, 90},
        {"CPU clock, 0xFFFF nearer", 0, TIMER_MODE_IRQ_AT_TARGET | TIMER_MODE_IRQ_AT_FFFF, 0xFF00, 0x0100, 0, 0x100},
        {"dot clock minus carry", 0, TIMER_MODE_IRQ_AT_TARGET | TIMER_MODE_SOURCE_BIT8, 0, 10, 3, 50 - 3},
        {"hblank", 1, TIMER_MODE_IRQ_AT_TARGET | TIMER_MODE_SOURCE_BIT8, 0, 2, 0, 2 * 2146},
        {"CPU/8", 2, TIMER_MODE_IRQ_AT_FFFF | TIMER_MODE_SOURCE_BIT9, 0xFFFE, 0, 0, 16},
        {"no enables", 0, TIMER_MODE_RESET_AT_TARGET, 0, 10, 0, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        // Clears the timer of the previous row, whose enables could otherwise supply a nearer
        // event.
        timer_reset();
        program(c.timer, c.mode | TIMER_MODE_REPEAT, c.counter, c.target);
        timers_advance(c.pre_cycles);   // leaves a prescale carry behind
        EXPECT_EQ(timer_cycles_to_event(0xFFFFFFFF), c.want) << c.what;
        // The clock's step then lands exactly on the event.
        if (c.want != 0xFFFFFFFF) {
            const u64 before = irqs(c.timer);
            timers_advance(c.want - 1);
            EXPECT_EQ(irqs(c.timer), before) << c.what << ": one cycle early";
            timers_advance(1);
            EXPECT_EQ(irqs(c.timer), before + 1) << c.what << ": on the cycle";
        }
    }
    timer_reset();
    program(2, TIMER_MODE_IRQ_AT_TARGET | TIMER_MODE_SOURCE_BIT9, 0, 0x8000);
    // Unmasked, the event would be 0x8000 * 8 = 0x40000 cycles away; with timer 2's mask bit clear
    // it does not count as a deadline.
    EXPECT_EQ(timer_cycles_to_event(~(1u << IRQ_TIMER2)), 0xFFFFFFFFu) << "masked line";
}

TEST_F(Timers, ClockStepsLandOnTimerEvents) {
    program(0, TIMER_MODE_RESET_AT_TARGET | TIMER_MODE_IRQ_AT_TARGET | TIMER_MODE_REPEAT, 0, 1000);
    u32 cause = 0;
    irq_set_cause_ref(&cause);
    // The line has to be unmasked, or the timer would give the clock no deadline to stop at.
    irq_write_mask(1u << IRQ_TIMER0, 0xFFFFFFFF, 4);
    clock_add_cycles(1);   // learns the first deadline
    // The deadline is a point in time, not a distance: at cycle 1 there are 999 cycles to go.
    EXPECT_EQ(next_event_deadline, 1000u);
    // Brings the total to 5000. This one call crosses five deadlines, and each must raise its own
    // interrupt.
    clock_add_cycles(5000 - 1);
    EXPECT_EQ(irqs(0), 5u);
    EXPECT_EQ(cause & CAUSE_IP2, CAUSE_IP2);
}

TEST_F(Timers, BusAccessSeesTheCounterAtItsOwnCycle) {
    clock_add_cycles(1);
    // The mode write puts the counter at 0, so the reads below equal the cycles batched since.
    mem_write32(reg(1, 4), 0);   // restart timer 1 on the CPU clock
    translated_depth = 1;        // cycles batched by translated code, not yet settled
    cycle_batch = 1234;
    EXPECT_EQ(mem_read16(reg(1, 0)), 1234u) << "the read first settles the batch and steps the counters";
    EXPECT_EQ(cycle_batch, 0u);
    cycle_batch = 66;
    mem_write8(reg(1, 8), 0x40);   // byte write of the target: merged into the register
    // 1234 + 66 = 1300: the second batch is added to the first, and the byte write to the target
    // does not restart the counter.
    EXPECT_EQ(mem_read32(reg(1, 0)), 1300u);
    EXPECT_EQ(mem_read32(reg(1, 8)), 0x40u);
    translated_depth = 0;
}

TEST_F(Timers, Chunk5RoundTripsAndRefusesOtherSizes) {
    // After the 17 cycles below, the dot clock has made 3 ticks with 2 cycles over, so this timer
    // has just met its target and flipped its line.
    program(0, TIMER_MODE_SOURCE_BIT8 | TIMER_MODE_IRQ_AT_TARGET | TIMER_MODE_TOGGLE | TIMER_MODE_REPEAT, 0, 3);
    program(1, TIMER_MODE_RESET_AT_TARGET, 0x1234, 0x5678);
    program(2, TIMER_MODE_SOURCE_BIT9, 0xABCD, 0xFFFF);
    timers_advance(17);   // a carry on timer 0 and 2, a toggle on timer 0
    u8 saved[TIMER_CHUNK_SIZE];
    timer_write_chunk(saved);

    // Offsets of the layout: counter 0 at 0, mode 0 at 6, target 0 at 18, toggle 0 at 24, carry 0 at 36.
    u16 c[3], tg[3];
    u32 m[3], tog[3], carry[3];
    timer_save_state(c, m, tg, tog, carry);
    // Fields are stored low byte first, grouped by kind: three 2-byte counters, three 4-byte
    // modes, three 2-byte targets, then 4-byte toggles and carries. Timer 2's carry is therefore
    // at 36 + 8 = 44.
    EXPECT_EQ(saved[0] | saved[1] << 8, c[0]);
    EXPECT_EQ(saved[18] | saved[19] << 8, 3);
    EXPECT_EQ(saved[24], 1) << "toggle of timer 0";
    EXPECT_EQ(saved[36], carry[0]);
    EXPECT_EQ(saved[36], 2);
    EXPECT_EQ(saved[44], 17 & 7) << "carry of timer 2";

    timer_reset();
    u8 before[TIMER_CHUNK_SIZE], after[TIMER_CHUNK_SIZE];
    timer_write_chunk(before);
    // One byte short and one byte over: the size must match exactly, and it must be checked before
    // a field is applied.
    EXPECT_FALSE(timer_read_chunk(saved, TIMER_CHUNK_SIZE - 1));
    EXPECT_FALSE(timer_read_chunk(saved, TIMER_CHUNK_SIZE + 1));
    timer_write_chunk(after);
    EXPECT_EQ(std::memcmp(before, after, TIMER_CHUNK_SIZE), 0) << "a refused chunk changes nothing";

    ASSERT_TRUE(timer_read_chunk(saved, TIMER_CHUNK_SIZE));
    timer_write_chunk(after);
    EXPECT_EQ(std::memcmp(saved, after, TIMER_CHUNK_SIZE), 0) << "save, load, save gives the same bytes";
    // The reset above had cleared the counter, so this value can only have come from the chunk.
    EXPECT_EQ(counter(1), 0x1234 + 17);
}

// Values no timer can hold are refused whole; the first row is a state
// whose next advance would run some 859 million one-tick laps.
TEST_F(Timers, Chunk5RefusesValuesNoTimerHolds) {
    struct Row {
        const char* what;
        int timer;
        u32 mode, toggle, carry;
        bool loads;
    };
    // A carry must be smaller than one tick of the selected source: at most 4 for the dot clock, 0
    // for the CPU clock, 7 for CPU/8. The hblank limit follows the longer PAL line, 2157 cycles,
    // although the tests above tick at 2146. Modes may use bits up to 0x1FFF, and a toggle is 0 or
    // 1.
    const Row rows[] = {
        {"dot clock, target 1, carry 0xFFFFFFFF", 0, 0x158, 0, 0xFFFFFFFFu, false},
        {"dot clock, largest carry", 0, 0x158, 0, 4, true},
        {"dot clock, a whole tick", 0, 0x158, 0, 5, false},
        {"CPU clock with a carry", 0, 0x058, 0, 1, false},
        {"hblank, largest carry", 1, 0x100, 0, 2156, true},
        {"hblank, a whole PAL line", 1, 0x100, 0, 2157, false},
        {"CPU / 8, largest carry", 2, 0x200, 1, 7, true},
        {"CPU / 8, a whole tick", 2, 0x200, 0, 8, false},
        {"every flag a mode holds", 1, 0x1FFF, 1, 0, true},
        {"a bit above the flags", 1, 0x2000, 0, 0, false},
        {"a high mode bit", 2, 0x80000000u, 0, 0, false},
        {"toggle 2", 0, 0x0C0, 2, 0, false},
    };
    for (const Row& r : rows) {
        timer_reset();
        u8 chunk[TIMER_CHUNK_SIZE];
        // Starts from the chunk of a reset machine, so that the patched timer is the sole reason
        // for a refusal.
        timer_write_chunk(chunk);
        u8 mode[4], toggle[4], carry[4];
        for (int b = 0; b < 4; ++b) {
            // Split by hand, low byte first, so that the chunk does not depend on the host's byte
            // order.
            mode[b] = (u8)(r.mode >> (8 * b));
            toggle[b] = (u8)(r.toggle >> (8 * b));
            carry[b] = (u8)(r.carry >> (8 * b));
        }
        std::memcpy(chunk + 6 + 4 * r.timer, mode, 4);
        std::memcpy(chunk + 18 + 2 * r.timer, "\x01\x00", 2);   // target 1
        std::memcpy(chunk + 24 + 4 * r.timer, toggle, 4);
        std::memcpy(chunk + 36 + 4 * r.timer, carry, 4);
        EXPECT_EQ(timer_read_chunk(chunk, TIMER_CHUNK_SIZE), r.loads) << r.what;
        u32 m = 0;
        timer_get_state(r.timer, nullptr, nullptr, &m, nullptr);
        // A refused row must leave the mode at 0, as the reset set it, even when the toggle or
        // carry was the bad field.
        EXPECT_EQ(m, r.loads ? r.mode : 0u) << r.what << ": a refused chunk changes nothing";
        timers_advance(1000);   // cheap whatever was loaded
    }
}

}  // namespace
