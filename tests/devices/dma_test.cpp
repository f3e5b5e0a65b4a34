// DMA controller through its registers: DPCR gating, DICR flags and the
// interrupt edge, the one-shot channels, the channel-2 list walk with the
// CPU held, paced MDEC transfers, event queries and the fatal length check.
#include "devices/dma.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/time/clock.h"
#include "core/time/irq.h"
#include "core/bus/memory.h"
#include "devices/mdec.h"
#include "devices/timers.h"
#include "machine/machine.h"
#include "tests/support/clock_fixture.h"

namespace {

constexpr u32 DPCR = 0x1F8010F0, DICR = 0x1F8010F4;
constexpr u32 START = 1u << 24, FROM_RAM = 1u, STEP_BACK = 2u;
constexpr u32 SYNC1 = 1u << 9, SYNC2 = 2u << 9;
constexpr u32 ALL_ENABLED = 0x0FEDCBA9;   // bit 3 of every nibble set, priorities shuffled

u32 reg(int ch, u32 off) { return 0x1F801080 + 16 * ch + off; }
u32 rd(u32 a) { return dma_register_read(a); }
void wr(u32 a, u32 v) { dma_register_write_word(a, v); }
u32 ram32(u32 a) { return mem_read32(a); }
void set32(u32 a, u32 v) { mem_write32(a, v); }

class Dma : public ::testing::Test {
protected:
    void SetUp() override {
        clock_fixture_reset();
        std::memset(mem_get_ram(), 0, mem_get_ram_size());
        dma_reset();
        mdec_reset();
    }
    void TearDown() override { clock_fixture_reset(); }
    static void start(int ch, u32 madr, u32 bcr, u32 chcr) {
        wr(reg(ch, 0), madr);
        wr(reg(ch, 4), bcr);
        wr(reg(ch, 8), chcr | START);
    }
    static bool busy(int ch) { return rd(reg(ch, 8)) & START; }
    static std::vector<u8> saved() {
        std::vector<u8> s(dma_state_size());
        dma_save_state(s.data());
        return s;
    }
    static u32 saved32(u32 off) {
        const std::vector<u8> s = saved();
        return s[off] | s[off + 1] << 8 | s[off + 2] << 16 | (u32)s[off + 3] << 24;
    }
};

TEST_F(Dma, RegisterWindow) {
    EXPECT_EQ(rd(DPCR), 0x07654321u);
    wr(reg(3, 0), 0x80123456);
    wr(reg(3, 4), 0x00020010);
    EXPECT_EQ(rd(reg(3, 0)), 0x80123456u);   // stored as written
    EXPECT_EQ(rd(reg(3, 4)), 0x00020010u);
    EXPECT_EQ(rd(reg(3, 12)), 0u);
    EXPECT_EQ(rd(reg(3, 1)), 0u);            // unaligned
    EXPECT_EQ(rd(0x1F8010F8), 0u);
    dma_register_write(reg(3, 0), 0x0000AB00, 0x0000FF00);   // one byte lane
    EXPECT_EQ(rd(reg(3, 0)), 0x8012AB56u);
}

// Only bit 3 of a channel's nibble matters; the priority fields are kept
// and read back but never order anything.
TEST_F(Dma, DpcrEnableBitsGateStarts) {
    struct Case { const char* what; u32 dpcr; bool runs; };
    const Case cases[] = {
        {"reset value: every channel off", 0x07654321, false},
        {"channel 6 enabled, priority 0", 0x08000000, true},
        {"channel 6 enabled, priority 7", 0x0F000000, true},
        {"every other channel enabled", 0x00FFFFFF | 0x70000000, false},
        {"all enabled, shuffled priorities", ALL_ENABLED, true},
    };
    for (const Case& c : cases) {
        dma_reset();
        set32(0x2000, 0xDEADBEEF);
        wr(DPCR, c.dpcr);
        EXPECT_EQ(rd(DPCR), c.dpcr) << c.what;
        start(6, 0x2000, 1, 0);
        EXPECT_EQ(ram32(0x2000), c.runs ? 0x00FFFFFFu : 0xDEADBEEFu) << c.what;
        EXPECT_EQ(busy(6), !c.runs) << c.what;
    }
}

TEST_F(Dma, EnablingLaterDoesNotStartUntilChcrIsWrittenAgain) {
    set32(0x2000, 0x12345678);
    start(6, 0x2000, 1, 0);
    EXPECT_TRUE(busy(6));
    wr(DPCR, 0x08000000);
    EXPECT_EQ(ram32(0x2000), 0x12345678u);
    EXPECT_TRUE(busy(6));
    wr(reg(6, 8), START);
    EXPECT_EQ(ram32(0x2000), 0x00FFFFFFu);
    EXPECT_FALSE(busy(6));
}

TEST_F(Dma, DicrBit31) {
    struct Case { const char* what; u32 dicr; u32 flags; bool line; };
    const Case cases[] = {
        {"flag set, master off", 0x00010000, 1, false},
        {"force bit alone", 0x00008000, 0, true},
        {"force bit with master off and a flag", 0x00018000, 1, true},
        {"master and a flag", 0x00810000, 1, true},
        {"master without a flag", 0x00810000, 0, false},
    };
    wr(DPCR, ALL_ENABLED);
    for (const Case& c : cases) {
        dma_reset();
        wr(DPCR, ALL_ENABLED);
        wr(DICR, 0x00810000);   // flags can only be set through a completion
        if (c.flags) start(0, 0x1000, 1, STEP_BACK);   // channel 0 with the wrong direction completes at once
        dma_advance(1);
        wr(DICR, c.dicr);
        EXPECT_EQ((rd(DICR) >> 31) & 1, c.line ? 1u : 0u) << c.what;
        EXPECT_EQ((rd(DICR) >> 24) & 0x7F, c.flags) << c.what;
    }
}

TEST_F(Dma, DicrStoresWritableBitsAndAcknowledgesWithOnes) {
    wr(DICR, 0xFFFFFFFF & ~0x7F000000u);
    EXPECT_EQ(rd(DICR) & 0x7FFFFFFF, 0x00FF807Fu);
    wr(DICR, 0);
    wr(DPCR, ALL_ENABLED);
    wr(DICR, 0x00FF0000);   // master and every channel enabled
    set32(0x3000, 0);
    start(6, 0x3000, 1, 0);
    start(5, 0x3000, 1, 0);
    EXPECT_EQ(rd(DICR) >> 24, 0xE0u);   // flags 5 and 6 and the line
    wr(DICR, 0x00FF0000);              // 0 in the flag bits: nothing acknowledged
    EXPECT_EQ(rd(DICR) >> 24, 0xE0u);
    wr(DICR, 0x40FF0000);              // acknowledge channel 6 only
    EXPECT_EQ(rd(DICR) >> 24, 0xA0u);
    dma_register_write(DICR, 0x20FF0000, 0x00FF0000);   // the flag's byte lane is not written
    EXPECT_EQ(rd(DICR) >> 24, 0xA0u);
}

TEST_F(Dma, InterruptOnlyOnTheRisingEdge) {
    irq_reset();
    wr(DPCR, ALL_ENABLED);
    start(6, 0x3000, 1, 0);   // completes without enables: no flag, no interrupt
    EXPECT_EQ(rd(DICR) >> 24, 0u);
    EXPECT_EQ(irq_stat & (1u << IRQ_DMA), 0u);

    wr(DICR, 0x00C00000);   // master + channel 6
    start(6, 0x3000, 1, 0);
    EXPECT_NE(irq_stat & (1u << IRQ_DMA), 0u);
    irq_acknowledge(~(1u << IRQ_DMA));
    start(6, 0x3000, 1, 0);   // the line is already high
    EXPECT_EQ(irq_stat & (1u << IRQ_DMA), 0u);
    wr(DICR, 0x40C00000);     // acknowledge; the line falls
    wr(DICR, 0x00C08000);     // force: rises again
    EXPECT_NE(irq_stat & (1u << IRQ_DMA), 0u);
    irq_acknowledge(~(1u << IRQ_DMA));
    wr(DICR, 0x00C00000);     // master with nothing pending after force is cleared
    wr(DICR, 0x00C08000);
    EXPECT_NE(irq_stat & (1u << IRQ_DMA), 0u);

    irq_acknowledge(~(1u << IRQ_DMA));
    wr(DICR, 0x00C00000);     // force off: the line falls
    start(6, 0x3000, 1, 0);
    irq_acknowledge(~(1u << IRQ_DMA));
    wr(DICR, 0x00400000);     // master off, flag 6 kept: the line falls
    EXPECT_EQ(rd(DICR) >> 24, 0x40u);
    wr(DICR, 0x00C00000);     // master back on with the flag set: rising edge
    EXPECT_NE(irq_stat & (1u << IRQ_DMA), 0u);
}

TEST_F(Dma, OrderingTableClear) {
    wr(DPCR, ALL_ENABLED);
    start(6, 0x80001010, 4, FROM_RAM | STEP_BACK);   // direction bits ignored
    EXPECT_EQ(ram32(0x1010), 0x0000100Cu);
    EXPECT_EQ(ram32(0x100C), 0x00001008u);
    EXPECT_EQ(ram32(0x1008), 0x00001004u);
    EXPECT_EQ(ram32(0x1004), 0x00FFFFFFu);
    EXPECT_EQ(ram32(0x1000), 0u);
    EXPECT_EQ(rd(reg(6, 0)), 0x80001010u);   // MADR unchanged
    EXPECT_FALSE(busy(6));

    set32(0x5000, 0xAAAAAAAA);
    set32(0x4FFC, 0xBBBBBBBB);
    start(6, 0x5000, 1, 0);   // one entry: only the end marker
    EXPECT_EQ(ram32(0x5000), 0x00FFFFFFu);
    EXPECT_EQ(ram32(0x4FFC), 0xBBBBBBBBu);
}

// Channel 6's control register keeps only bits 24, 28 and 30, reads bit 1
// as 1 (it always steps backwards) and the sync mode as 0; a transfer
// clears the start bit and leaves bit 28 as written.
TEST_F(Dma, OrderingTableControlRegisterMask) {
    EXPECT_EQ(rd(reg(6, 8)), 0x00000002u);   // after reset
    wr(reg(6, 8), 0xFEFFFFFFu);               // everything but the start bit
    EXPECT_EQ(rd(reg(6, 8)), 0x50000002u);
    wr(reg(6, 8), 0);
    EXPECT_EQ(rd(reg(6, 8)), 0x00000002u);
    wr(reg(6, 8), 0xFFFFFFFFu);               // started, but DPCR keeps it off
    EXPECT_EQ(rd(reg(6, 8)), 0x51000002u);
    wr(DPCR, ALL_ENABLED);
    wr(reg(6, 0), 0x2000);
    wr(reg(6, 4), 2);
    wr(reg(6, 8), 0xFFFFFFFFu);               // runs: sync mode bits and direction have no effect
    EXPECT_EQ(rd(reg(6, 8)), 0x50000002u);
    EXPECT_EQ(ram32(0x2000), 0x00001FFCu);
    EXPECT_EQ(ram32(0x1FFC), 0x00FFFFFFu);
    dma_register_write(reg(6, 8), 0x00000600u, 0x0000FF00u);   // a byte lane: mode bits stay 0
    EXPECT_EQ(rd(reg(6, 8)), 0x50000002u);
}

// Builds a GP0 display list of no-op packets; returns the words it will
// walk (headers plus packet words).
u32 build_list(u32 base, int nodes, u32 words_per_packet) {
    u32 a = base, total = 0;
    for (int n = 0; n < nodes; ++n) {
        const u32 next = n + 1 < nodes ? a + 4 * (words_per_packet + 1) : 0xFFFFFF;
        set32(a, (words_per_packet << 24) | next);
        for (u32 i = 0; i < words_per_packet; ++i) set32(a + 4 + 4 * i, 0);   // GP0 no-op
        total += 1 + words_per_packet;
        a = next;
    }
    return total;
}

TEST_F(Dma, LinkedListHoldsTheCpuUntilDone) {
    wr(DPCR, ALL_ENABLED);
    wr(DICR, 0x00840000);
    const u32 words = build_list(0x8000, 5, 3);
    const u64 before = cycle_counter;
    start(2, 0x80008000, 0, FROM_RAM | SYNC2);
    EXPECT_FALSE(busy(2));
    EXPECT_EQ(rd(reg(2, 0)), 0x00FFFFFFu);
    EXPECT_EQ(cycle_counter - before, words);   // one cycle per header and word
    EXPECT_EQ(rd(DICR) >> 24, 0x84u);
    EXPECT_EQ(saved32(146 + 36), words);        // walker's word count
    EXPECT_EQ(dma_cycles_to_next_event(), 0xFFFFFFFFu);
}

// The walk with the CPU held, against the devices stepped beside it: the
// clock may step the devices from one event to the next instead of once a
// word, but every interrupt must be raised on the cycle it was when they
// were stepped once a word (the figures below), the same as conservative
// stepping (every cycle its own device step) gives today.
namespace held_walk {

struct Raise {
    u64 cycle;
    u32 stat;
};
std::vector<Raise>* g_raises;

// Every I_STAT bit a device step raises, with the cycle, then acknowledged.
template <int I>
void logged_advance(u32 cycles) {
    machine_clock_devices()[I].advance(cycles);
    if (irq_stat && g_raises) {
        g_raises->push_back({cycle_counter, irq_stat});
        irq_acknowledge(0);
    }
}
template <int I>
u32 logged_event(void) {
    return machine_clock_devices()[I].cycles_to_event();
}
template <int... I>
std::vector<ClockDevice> logged_devices(std::integer_sequence<int, I...>) {
    return {ClockDevice{logged_advance<I>, logged_event<I>, machine_clock_devices()[I].cycles_to_interrupt,
                        machine_clock_devices()[I].name}...};
}

struct Outcome {
    u64 cycles;
    std::string raises;
    u32 dicr, madr, timer0, timer1;
};

}  // namespace held_walk

TEST_F(Dma, HeldListWalkRaisesEveryInterruptOnItsCycle) {
    using namespace held_walk;
    struct Case {
        const char* what;
        std::vector<u32> packets;   // words per node (0: an empty node)
        u32 target0, target1;       // system-clock timers with an interrupt at target (0: off)
        u32 pending;                // cycles batched before the start
        u64 cycles;                 // the walk's cycles (from before the pending batch)
        const char* raises;         // cycle:I_STAT of every raise, as the walk once a word gave them
    };
    const Case cases[] = {
        {"ten-word packets under two timers", std::vector<u32>(40, 9), 37, 101, 0, 400,
         "37:16 74:16 101:32 111:16 148:16 185:16 202:32 222:16 259:16 296:16 303:32 333:16 370:16 400:8 "},
        {"mixed packets and empty nodes", {3, 0, 0, 1, 15, 0, 2, 0}, 5, 13, 0, 29,
         "5:16 10:16 13:32 15:16 20:16 25:16 26:32 29:8 "},
        {"a timer at the list's last word", {4, 4, 4}, 15, 0, 0, 15, "15:8 15:16 "},
        {"a batch pending at the start", {6, 6, 6, 6}, 9, 0, 7, 28, "9:16 18:16 27:16 28:8 "},
        {"one word, then an empty end", {1, 0}, 1, 2, 0, 3, "1:16 2:48 3:8 3:16 "},
        {"no timers", {2, 2}, 0, 0, 0, 6, "6:8 "},
    };
    const std::vector<ClockDevice> logged = logged_devices(std::make_integer_sequence<int, CLOCK_DEVICE_COUNT>());
    auto run = [&](const Case& c, bool per_cycle) {
        clock_fixture_reset();
        dma_reset();
        clock_set_devices(logged.data());
        event_step_conservative = per_cycle;
        wr(DPCR, ALL_ENABLED);
        wr(DICR, 0x00840000);
        u32 a = 0x8000;
        for (size_t n = 0; n < c.packets.size(); ++n) {
            const u32 next = n + 1 < c.packets.size() ? a + 4 * (c.packets[n] + 1) : 0xFFFFFF;
            set32(a, c.packets[n] << 24 | next);
            for (u32 i = 0; i < c.packets[n]; ++i) set32(a + 4 + 4 * i, 0);
            a = next;
        }
        const u32 mode = TIMER_MODE_RESET_AT_TARGET | TIMER_MODE_IRQ_AT_TARGET | TIMER_MODE_REPEAT;
        const u32 targets[2] = {c.target0, c.target1};
        for (u32 t = 0; t < 2; ++t) {
            if (!targets[t]) continue;
            timer_register_write(0x1F801108 + 16 * t, targets[t]);
            timer_register_write(0x1F801104 + 16 * t, mode);
        }
        clock_run_events();   // the devices know their events before the walk
        std::vector<Raise> raises;
        g_raises = &raises;
        cycle_batch = c.pending;
        const u64 before = cycle_counter;
        start(2, 0x8000, 0, FROM_RAM | SYNC2);
        g_raises = nullptr;
        Outcome o{cycle_counter - before, "", rd(DICR), rd(reg(2, 0)), timer_register_read(0x1F801100),
                  timer_register_read(0x1F801110)};
        for (const Raise& r : raises) o.raises += std::to_string(r.cycle - before) + ":" + std::to_string(r.stat) + " ";
        EXPECT_FALSE(busy(2)) << c.what;
        event_step_conservative = 0;
        clock_set_devices(nullptr);
        return o;
    };
    for (const Case& c : cases) {
        const Outcome held = run(c, false), reference = run(c, true);
        EXPECT_EQ(held.cycles, c.cycles) << c.what;
        EXPECT_EQ(held.raises, c.raises) << c.what;
        EXPECT_EQ(held.cycles, reference.cycles) << c.what;
        EXPECT_EQ(held.raises, reference.raises) << c.what;
        EXPECT_EQ(held.dicr, reference.dicr) << c.what;
        EXPECT_EQ(held.madr, reference.madr) << c.what;
        EXPECT_EQ(held.timer0, reference.timer0) << c.what;
        EXPECT_EQ(held.timer1, reference.timer1) << c.what;
    }
}

TEST_F(Dma, ListEndingOnAnEmptyHeader) {
    wr(DPCR, ALL_ENABLED);
    set32(0x100, 0x00000200);
    set32(0x200, 0x00FFFFFF);   // count 0, end link
    start(2, 0x100, 0, FROM_RAM | SYNC2);
    EXPECT_FALSE(busy(2));
    EXPECT_EQ(rd(reg(2, 0)), 0x00FFFFFFu);
    EXPECT_EQ(saved32(146 + 28), 2u);   // two headers read
}

// A list that points back at itself never ends on the console: the channel
// stays busy with no flag and no interrupt. The walk stops at the node
// limit (the host does not spin) and the CPU goes on; the guest's stop ends
// the channel, and a new start walks again.
TEST_F(Dma, LoopingListKeepsTheChannelBusyWithoutAnInterrupt) {
    wr(DPCR, ALL_ENABLED);
    wr(DICR, 0x00840000);   // master and channel 2 enabled
    irq_acknowledge(0);
    set32(0x600, 0x00000600);   // an empty node linking to itself
    start(2, 0x600, 0, FROM_RAM | SYNC2);
    EXPECT_TRUE(busy(2));
    EXPECT_EQ(rd(reg(2, 0)), 0x600u);   // where it stopped
    EXPECT_EQ(saved32(146 + 28), 0x40000u);
    EXPECT_EQ(saved()[146 + 3], 1u);    // aborted
    EXPECT_EQ(saved()[146], 0u);        // no walk left running
    EXPECT_EQ(dma_cycles_to_next_event(), 0xFFFFFFFFu);
    dma_advance(100000);
    EXPECT_TRUE(busy(2));
    EXPECT_EQ(rd(DICR) & 0xFF000000u, 0u);
    EXPECT_EQ(irq_stat & (1u << IRQ_DMA), 0u);
    wr(reg(2, 8), FROM_RAM | SYNC2);    // the guest gives up on it
    EXPECT_FALSE(busy(2));
    EXPECT_EQ(rd(DICR) & 0xFF000000u, 0u);
    set32(0x600, 0x00FFFFFF);           // the list mended, a new start ends
    start(2, 0x600, 0, FROM_RAM | SYNC2);
    EXPECT_FALSE(busy(2));
    EXPECT_NE(rd(DICR) & (1u << 26), 0u);
}

TEST_F(Dma, ListInsideADeviceStepIsPacedByTheClock) {
    wr(DPCR, ALL_ENABLED);
    const u32 words = build_list(0x8000, 2, 2);
    events_running = 1;   // as when a device step starts the channel
    start(2, 0x8000, 0, FROM_RAM | SYNC2);
    events_running = 0;
    EXPECT_TRUE(busy(2));
    EXPECT_EQ(dma_cycles_to_next_event(), 1u);
    dma_advance(words - 1);
    EXPECT_TRUE(busy(2));
    dma_advance(1);
    EXPECT_FALSE(busy(2));
}

TEST_F(Dma, StoppingAListDropsItWithoutAFlag) {
    wr(DPCR, ALL_ENABLED);
    wr(DICR, 0x00840000);
    build_list(0x8000, 2, 2);
    events_running = 1;
    start(2, 0x8000, 0, FROM_RAM | SYNC2);
    events_running = 0;
    dma_advance(2);
    wr(reg(2, 8), FROM_RAM | SYNC2);   // start bit written as 0
    EXPECT_EQ(saved()[146], 0u);
    dma_advance(100);
    EXPECT_EQ(rd(DICR) >> 24, 0u);
    EXPECT_EQ(rd(reg(2, 0)), 0x8000u);
}

struct TimedCase { const char* what; int ch; u32 bcr; u32 chcr; u32 cycles; u32 madr_after; };

TEST_F(Dma, BlockTransfersCompleteAfterTheirTime) {
    const TimedCase cases[] = {
        {"GPU sync 0 from RAM", 2, 0x0010, FROM_RAM, 16, 0x1040},
        {"GPU sync 1 from RAM", 2, 0x00030004, FROM_RAM | SYNC1, 12, 0x1030},
        {"GPU sync 1 to RAM", 2, 0x00020002, SYNC1, 4, 0x1010},
        {"GPU sync 1 stepping back", 2, 0x00010002, FROM_RAM | SYNC1 | STEP_BACK, 2, 0x0FF8},
        {"SPU from RAM", 4, 0x0004, FROM_RAM, 4 * 48, 0x1010},
        {"SPU to RAM, blocks", 4, 0x00020004, SYNC1, 8 * 48, 0x1020},
    };
    wr(DPCR, ALL_ENABLED);
    for (const TimedCase& c : cases) {
        start(c.ch, 0x1000, c.bcr, c.chcr);
        EXPECT_EQ(rd(reg(c.ch, 0)), c.madr_after) << c.what;
        EXPECT_EQ(dma_cycles_to_next_event(), c.cycles) << c.what;
        dma_advance(c.cycles - 1);
        EXPECT_TRUE(busy(c.ch)) << c.what;
        dma_advance(1);
        EXPECT_FALSE(busy(c.ch)) << c.what;
    }
}

TEST_F(Dma, TransfersThatMoveNothingCompleteAtOnce) {
    const TimedCase cases[] = {
        {"GPU sync 1 with BA 0", 2, 0x0010, FROM_RAM | SYNC1, 0, 0x1000},
        {"GPU sync 0 to RAM", 2, 0x0010, 0, 0, 0x1000},
        {"GPU sync 2 to RAM", 2, 0x0010, SYNC2, 0, 0x1000},
        {"expansion to RAM writes zeros", 5, 0x0002, 0, 0, 0x1008},
    };
    wr(DPCR, ALL_ENABLED);
    for (const TimedCase& c : cases) {
        set32(0x1000, 0x11111111);
        start(c.ch, 0x1000, c.bcr, c.chcr);
        EXPECT_FALSE(busy(c.ch)) << c.what;
        EXPECT_EQ(rd(reg(c.ch, 0)), c.madr_after) << c.what;
        EXPECT_EQ(ram32(0x1000), c.ch == 5 ? 0u : 0x11111111u) << c.what;
    }
}

TEST_F(Dma, CdromChannel) {
    wr(DPCR, ALL_ENABLED);
    wr(DICR, 0x00880000);
    start(3, 0x1000, 0x0200, FROM_RAM);   // towards the drive: dropped
    EXPECT_FALSE(busy(3));
    EXPECT_EQ(rd(DICR) >> 24, 0u);
    EXPECT_FALSE(dma_cdrom_channel_waiting());

    start(3, 0x1000, 0x0200, 0);   // waits for the drive's data
    EXPECT_TRUE(busy(3));
    EXPECT_TRUE(dma_cdrom_channel_waiting());
    EXPECT_EQ(dma_cycles_to_event(1u << IRQ_DMA), 0x200u);
    dma_advance(1000);
    EXPECT_TRUE(busy(3));   // the drive has nothing
    wr(reg(3, 8), 0);
    EXPECT_FALSE(dma_cdrom_channel_waiting());
    EXPECT_EQ(rd(DICR) >> 24, 0u);
}

// A running transfer that the guest turns towards the drive (a byte write
// of CHCR's low lane) ends at the next step like a start in that direction,
// instead of asking for an event every cycle from then on.
TEST_F(Dma, CdromChannelTurnedTowardsTheDriveEnds) {
    wr(DPCR, ALL_ENABLED);
    wr(DICR, 0x00880000);
    start(3, 0x1000, 0x0200, 0);
    dma_register_write(reg(3, 8), FROM_RAM, 0x000000FF);
    EXPECT_TRUE(busy(3));
    EXPECT_EQ(dma_cycles_to_next_event(), 1u);
    dma_advance(1);
    EXPECT_FALSE(busy(3));
    EXPECT_FALSE(dma_cdrom_channel_waiting());
    EXPECT_EQ(dma_cycles_to_next_event(), 0xFFFFFFFFu);
    EXPECT_EQ(rd(DICR) >> 24, 0u) << "nothing raised";
}

TEST_F(Dma, EventQueriesFollowTheInterruptMask) {
    wr(DPCR, ALL_ENABLED);
    start(4, 0x1000, 2, FROM_RAM);   // 96 cycles to completion
    EXPECT_EQ(dma_cycles_to_event(0), 0xFFFFFFFFu);
    EXPECT_EQ(dma_cycles_to_event(1u << IRQ_DMA), 96u);
    EXPECT_EQ(dma_cycles_to_completion(1u << IRQ_DMA), 0xFFFFFFFFu);   // no enables
    wr(DICR, 0x00100000);
    EXPECT_EQ(dma_cycles_to_completion(1u << IRQ_DMA), 0xFFFFFFFFu);   // no master
    wr(DICR, 0x00900000);
    EXPECT_EQ(dma_cycles_to_completion(1u << IRQ_DMA), 96u);
}

// A decode command and its parameters fed from RAM by channel 0, the
// pixels drained to RAM by channel 1 at 14 cycles a word.
TEST_F(Dma, MdecChannelsPaceTheDecoder) {
    wr(DPCR, ALL_ENABLED);
    // Decode of one 15-bit macroblock: six blocks of a lone DC word then end of block.
    const u32 params = 6;   // words: 12 halfwords
    set32(0x4000, 0x38000000 | params);
    for (u32 i = 0; i < params; ++i) set32(0x4004 + 4 * i, 0xFE000000u | 0x0000);   // DC 0, end of block
    start(0, 0x4000, 0x00010000 | (params + 1), FROM_RAM | SYNC1);
    EXPECT_EQ(dma_cycles_to_next_event(), 1u);
    dma_advance(params);
    EXPECT_TRUE(busy(0));
    dma_advance(1);
    EXPECT_FALSE(busy(0));
    EXPECT_TRUE(mdec_dma_out_ready());
    EXPECT_EQ(rd(reg(0, 0)), 0x4000u + 4 * (params + 1));

    start(1, 0x6000, 0x00040020, SYNC1);   // 128 words: the whole 512-byte macroblock
    EXPECT_EQ(dma_cycles_to_next_event(), 14u);
    dma_advance(13);
    EXPECT_EQ(ram32(0x6000), 0u);
    dma_advance(1);
    EXPECT_EQ(ram32(0x6000), 0x42104210u);   // mid grey, 15-bit
    dma_advance(14 * 127 - 1);
    EXPECT_TRUE(busy(1));
    dma_advance(1);
    EXPECT_FALSE(busy(1));
    EXPECT_EQ(ram32(0x6000 + 4 * 127), 0x42104210u);
    EXPECT_FALSE(mdec_dma_out_ready());
}

TEST_F(Dma, MdecWrongDirectionCompletesAtOnce) {
    wr(DPCR, ALL_ENABLED);
    start(1, 0x4000, 0x20, FROM_RAM);
    EXPECT_EQ(dma_cycles_to_next_event(), 1u);
    dma_advance(1);
    EXPECT_FALSE(busy(1));
}

TEST_F(Dma, StalledMdecGainsNoCredit) {
    wr(DPCR, ALL_ENABLED);
    start(1, 0x4000, 0x20, 0);   // nothing to read yet
    EXPECT_EQ(dma_cycles_to_next_event(), 0xFFFFFFFFu);
    dma_advance(10000);
    EXPECT_TRUE(busy(1));
    EXPECT_EQ(saved32(110 + 10), 0u);   // channel 1 credit
}

TEST_F(Dma, InsaneLengthHalts) {
    wr(DPCR, ALL_ENABLED);
    wr(reg(4, 0), 0x1000);
    wr(reg(4, 4), 0x09000100);
    EXPECT_EXIT(wr(reg(4, 8), 0x11000201), testing::ExitedWithCode(1),
                "DMA ch4 insane transfer length 0x90000 words \\(MADR=0x00001000 BCR=0x09000100 CHCR=0x01000201\\)");
}

TEST_F(Dma, ListModeIsExemptFromTheLengthCheck) {
    wr(DPCR, ALL_ENABLED);
    set32(0x100, 0x00FFFFFF);
    start(2, 0x100, 0xFFFFFFFF, FROM_RAM | SYNC2);
    EXPECT_FALSE(busy(2));
}

TEST_F(Dma, StateRoundTrip) {
    wr(DPCR, ALL_ENABLED);
    wr(DICR, 0x00FF8000 | 0x15);
    build_list(0x8000, 3, 4);
    events_running = 1;
    start(2, 0x8000, 0, FROM_RAM | SYNC2);
    events_running = 0;
    dma_advance(3);
    start(4, 0x1000, 3, FROM_RAM);
    start(1, 0x7000, 0x20, 0);
    const std::vector<u8> before = saved();
    ASSERT_EQ(before.size(), 253u);
    dma_reset();
    ASSERT_TRUE(dma_load_state(before.data(), (u32)before.size()));
    EXPECT_EQ(saved(), before);
    dma_advance(1000);   // the restored walk finishes
    EXPECT_FALSE(busy(2));
    EXPECT_EQ(rd(reg(2, 0)), 0x00FFFFFFu);
}

TEST_F(Dma, DamagedStatesAreRefusedWithoutChanges) {
    wr(DPCR, ALL_ENABLED);
    build_list(0x8000, 3, 4);
    events_running = 1;
    start(2, 0x8000, 0, FROM_RAM | SYNC2);
    events_running = 0;
    dma_advance(2);
    start(3, 0x1000, 0x10, 0);
    const std::vector<u8> good = saved();
    struct Case { const char* what; u32 off; u32 value; int width; };
    const Case cases[] = {
        {"walker state 4", 146 + 1, 4, 1},
        {"walker sent beyond count", 146 + 4 + 16, 9, 4},
        {"walker count beyond a header's field", 146 + 4 + 12, 0x100, 4},
        {"walker node limit raised", 146 + 4 + 28, 0x80000, 4},
        {"walker nodes beyond the limit", 146 + 4 + 24, 0x40001, 4},
        {"walker active flag 2", 146, 2, 1},
        {"paced remaining above total", 128 + 6, 0x11, 4},
        {"paced total beyond any transfer", 128 + 2, 0x80001, 4},
        {"CD-ROM start outside RAM", 128 + 14, 0x00900000, 4},
        {"CD-ROM start unaligned", 128 + 14, 0x1002, 4},
        {"timer active flag 3", 190 + 9 * 4, 3, 1},
    };
    for (const Case& c : cases) {
        std::vector<u8> bad = good;
        for (int i = 0; i < c.width; ++i) bad[c.off + i] = (u8)(c.value >> (8 * i));
        EXPECT_FALSE(dma_load_state(bad.data(), (u32)bad.size())) << c.what;
        EXPECT_EQ(saved(), good) << c.what;
    }
    for (u32 size : {252u, 254u}) {
        std::vector<u8> other(size, 0);
        EXPECT_FALSE(dma_load_state(other.data(), size));
        EXPECT_EQ(saved(), good);
    }
}

}  // namespace
