// Interrupt controller (I_STAT, I_MASK, cause bit 10), the VBlank producer
// and the SPU sample tick, driven through the real event clock.
#include "core/time/irq.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/time/clock.h"
#include "core/bus/memory.h"
#include "core/time/vblank.h"
#include "devices/timers.h"
#include "disc_audio/spu/spu.h"
#include "platform/env.h"
#include "tests/support/clock_fixture.h"
#include "platform/switches.h"

namespace {

// Drives the interrupt controller by direct calls and by bus writes, and checks the status, the
// mask and the cause word they feed. The fixture owns the cause word and registers it after the
// clock reset, so a test sees bit 10 change as lines are raised, masked or acknowledged. Further
// tests advance the event clock and log, through a callback, the cycle at which VBlanks and SPU
// sample ticks arrive. The log and the environment switches are global, so the tests that use them
// clear or reread them.
class Irq : public ::testing::Test {
protected:
    u32 cause = 0;
    void SetUp() override {
        clock_fixture_reset();
        irq_set_cause_ref(&cause);
    }
    void TearDown() override { clock_fixture_reset(); }
};

TEST_F(Irq, CauseBitFollowsStatAndMask) {
    cause = 0x300;   // software bits are never touched
    irq_raise(IRQ_VBLANK, 0);
    irq_raise(IRQ_CDROM, 0);
    EXPECT_EQ(irq_stat, 0x5u);
    EXPECT_EQ(cause, 0x300u) << "nothing enabled yet";
    irq_write_mask(0x4, 0xFFFFFFFF, 4);
    EXPECT_EQ(cause, 0x300u | CAUSE_IP2);
    irq_write_mask(0, 0xFFFFFFFF, 4);
    EXPECT_EQ(cause, 0x300u);
    irq_write_mask(0x4, 0xFFFFFFFF, 4);
    // Acknowledging clears the bits written as zero. 0xFFFFFFFB has just bit 2 clear, so 0x5
    // becomes 0x1, which the mask 0x4 does not enable, and the cause bit falls.
    irq_acknowledge(0xFFFFFFFB);
    EXPECT_EQ(irq_stat, 0x1u) << "only bit 2 acknowledged";
    EXPECT_EQ(cause, 0x300u);
}

TEST_F(Irq, NarrowBusWritesTouchOnlyTheirLane) {
    for (u32 line = 0; line <= 10; ++line) irq_raise(line, 0);
    mem_write16(0x1F801072, 0);   // upper half: I_STAT has no bits there
    EXPECT_EQ(irq_stat, 0x7FFu);
    // A byte write supplies zeros for bits 0-7 alone, so 0x7FF keeps its upper three lines as
    // 0x700. Were the write widened to the full register, those would be lost too.
    mem_write8(0x1F801070, 0);    // low byte only
    EXPECT_EQ(irq_stat, 0x700u);
    EXPECT_EQ(mem_read32(0x1F801070), 0x700u);

    mem_write32(0x1F801074, 0xFFFFFFFF);
    EXPECT_EQ(irq_mask, 0x7FFu) << "I_MASK keeps lines 0-10 only";
    // The odd address selects bits 8-15 of the mask. With 0xFF enabled and 0x700 pending the two
    // share no bit, so the cause word returns to 0.
    mem_write8(0x1F801075, 0);
    EXPECT_EQ(irq_mask, 0xFFu);
    EXPECT_EQ(cause, 0u) << "pending lines 8-10 are no longer enabled";
}

TEST_F(Irq, RaiseWrapsTheLineAndCauseNeedsAReference) {
    irq_set_cause_ref(nullptr);
    irq_raise(32 + 3, 0);
    EXPECT_EQ(irq_stat, 1u << 3);
    irq_write_mask(1u << 3, 0xFFFFFFFF, 4);
    irq_set_cause_ref(&cause);   // registering refreshes at once
    EXPECT_EQ(cause, CAUSE_IP2);
}

TEST_F(Irq, StateBlockRoundTripsAndRefusesOtherSizes) {
    irq_raise(IRQ_DMA, 0);
    irq_write_mask(0x48, 0xFFFFFFFF, 4);
    clock_set_vblank_elapsed(1234);
    u8 block[IRQ_STATE_SIZE];
    irq_save_state(block);
    // Clearing the live state first proves that the values checked below come from the block.
    irq_reset();
    EXPECT_FALSE(irq_load_state(block, 11));
    EXPECT_EQ(irq_stat, 0u) << "a refused block changes nothing";
    ASSERT_TRUE(irq_load_state(block, IRQ_STATE_SIZE));
    EXPECT_EQ(irq_stat, 0x8u);
    EXPECT_EQ(irq_mask, 0x48u);
    EXPECT_EQ(clock_get_vblank_elapsed(), 1234u);
    EXPECT_EQ(cause, CAUSE_IP2);
    // Eight bytes hold the status and the mask but no elapsed count, so the load sets that count
    // to 0 instead of leaving 1234 in place.
    ASSERT_TRUE(irq_load_state(block, 8)) << "the older two-word block";
    EXPECT_EQ(clock_get_vblank_elapsed(), 0u);
}

std::vector<u64> g_pump_calls;
void record_pump(void) { g_pump_calls.push_back(clock_now()); }

// Charges in translated-block sized pieces, as guest code would.
void run_cycles(u64 n) {
    while (n) {
        // Pieces of 97 cycles can straddle an event. The callback must still see the event's own
        // cycle, not the end of the piece.
        const u32 piece = (u32)std::min<u64>(n, 97);
        clock_add_cycles(piece);
        n -= piece;
    }
}

TEST_F(Irq, VBlankFollowsTheVideoStandard) {
    g_pump_calls.clear();
    clock_set_spu_sample_callback(record_pump);   // runs once per VBlank as well
    // The ten extra cycles leave the clock partway into a third frame, which the check after the
    // switch to PAL relies on.
    run_cycles(2 * VBLANK_CYCLES_NTSC + 10);
    EXPECT_EQ(g_pump_calls, (std::vector<u64>{VBLANK_CYCLES_NTSC, 2 * VBLANK_CYCLES_NTSC}))
        << "each VBlank on its own cycle";
    EXPECT_EQ(clock_get_vblank_count(), 2u);
    EXPECT_EQ(irq_stat & 1, 1u);

    EXPECT_TRUE(set_video_standard(true));
    // The second call changes nothing and reports false.
    EXPECT_FALSE(set_video_standard(true));
    EXPECT_EQ(clock_get_cycles_per_line(), 2157u);
    EXPECT_EQ(clock_get_lines_per_frame(), 314u);
    g_pump_calls.clear();
    const u64 start = cycle_counter;
    run_cycles(VBLANK_CYCLES_PAL);
    ASSERT_EQ(g_pump_calls.size(), 1u);
    // The clock was already 10 cycles into the frame, so the PAL VBlank falls 10 cycles before the
    // end of this run. A frame restarted by the switch would put it at start + VBLANK_CYCLES_PAL.
    EXPECT_EQ(g_pump_calls[0], start - 10 + VBLANK_CYCLES_PAL) << "the phase carries over";
}

TEST_F(Irq, AccumulatedPeriodsRaiseOncePerPeriod) {
    g_pump_calls.clear();
    clock_set_spu_sample_callback(record_pump);
    // Three whole periods are due at once. The check raises three VBlanks and keeps the remainder
    // of 5, so the next one is a period less 5 cycles away.
    clock_set_vblank_elapsed(3 * VBLANK_CYCLES_NTSC + 5);   // after a long host call
    clock_check_vblank();
    EXPECT_EQ(g_pump_calls.size(), 3u);
    EXPECT_EQ(clock_get_vblank_elapsed(), 5u);
    EXPECT_EQ(clock_cycles_to_vblank(), VBLANK_CYCLES_NTSC - 5);
}

TEST_F(Irq, SpuSampleEventEvery768CyclesWhileEnabled) {
    runtime_switches_read();
    g_pump_calls.clear();
    clock_set_spu_sample_callback(record_pump);
    clock_add_cycles(100);
    EXPECT_EQ(clock_cycles_to_spu_sample(), CLOCK_NO_EVENT) << "SPU interrupt enable clear";
    spu_write_register(0x1F801DAA, SPU_CTRL_IRQ_ENABLE);
    // Ticks lie on multiples of 768 of the clock, not 768 cycles after the enable, so at cycle 100
    // the next is 668 away.
    EXPECT_EQ(clock_cycles_to_spu_sample(), 768u - 100u);
    clock_sync_for_io();   // the SPU register write reschedules
    const u64 before = clock_get_spu_sample_count();
    // The run ends at cycle 100 + 2304 = 2404, just past the third tick at 2304.
    run_cycles(3 * 768);
    EXPECT_EQ(g_pump_calls, (std::vector<u64>{768, 1536, 2304}));
    EXPECT_EQ(clock_get_spu_sample_count() - before, 3u);
}

TEST_F(Irq, SpuSampleSwitchIsOffOnlyForExactlyZero) {
    struct Case { const char* value; bool events; };
    // "00" leaves the events on although its numeric value is zero, so the setting is compared as
    // text.
    const Case cases[] = {{"0", false}, {"00", true}, {"1", true}, {"", true}};
    clock_set_spu_sample_callback(record_pump);
    spu_write_register(0x1F801DAA, SPU_CTRL_IRQ_ENABLE);
    for (const Case& c : cases) {
        env_set("PSX_SPU_SAMPLE_EVENTS", c.value);
        // A changed variable takes effect when the switches are read again, hence the call for
        // each case and once more after the variable is removed.
        runtime_switches_read();
        EXPECT_EQ(clock_cycles_to_spu_sample() != CLOCK_NO_EVENT, c.events) << "PSX_SPU_SAMPLE_EVENTS=" << c.value;
    }
    env_unset("PSX_SPU_SAMPLE_EVENTS");
    runtime_switches_read();
}

TEST_F(Irq, LookAheadCountsOnlyUnmaskedSources) {
    clock_add_cycles(1000);
    // All ones means that no enabled interrupt is in sight, although the next VBlank is already
    // due at a known cycle.
    EXPECT_EQ(irq_cycles_to_next_interrupt(), 0xFFFFFFFFu);
    irq_write_mask(1u << IRQ_VBLANK, 0xFFFFFFFF, 4);
    EXPECT_EQ(irq_cycles_to_next_interrupt(), VBLANK_CYCLES_NTSC - 1000);
    // The target is written before the mode because a mode write restarts the counter at zero.
    // From there the timer needs 50 cycles to reach its target.
    timer_register_write(0x1F801108, 50);
    timer_register_write(0x1F801104, TIMER_MODE_IRQ_AT_TARGET | TIMER_MODE_REPEAT);
    EXPECT_EQ(irq_cycles_to_next_interrupt(), VBLANK_CYCLES_NTSC - 1000) << "timer 0 line masked";
    irq_write_mask((1u << IRQ_VBLANK) | (1u << IRQ_TIMER0), 0xFFFFFFFF, 4);
    // The nearest enabled source wins: 50 cycles for the timer against a VBlank period less 1000.
    EXPECT_EQ(irq_cycles_to_next_interrupt(), 50u);
}

}  // namespace
