// SIO0 transfer timing: the 1,088-cycle byte, the ACK 170 cycles after it,
// the one-byte queue, interrupt 7, the status bits, the control actions
// and the event clock stepping the port.
#include <gtest/gtest.h>

#include "core/time/clock.h"
#include "diag/writers.h"
#include "core/time/irq.h"
#include "input/cards/memcard.h"
#include "input/pads/pad.h"
#include "input/sio/sio.h"
#include "platform/env.h"
#include "tests/input/sio_test_util.h"
#include "platform/switches.h"

namespace {

constexpr u32 STAT_TX_READY = 1, STAT_RX_READY = 2, STAT_TX_IDLE = 4, STAT_ACK = 0x80, STAT_IRQ = 0x200;
constexpr u32 LINE7 = 1u << IRQ_SIO0;

class SioTiming : public ::testing::Test {
protected:
    void SetUp() override {
        sio_test_reset();
        pad_reset_ports();
    }
    void TearDown() override {
        env_unset("PSX_SIO_PAD_SYNC_RX");
        runtime_switches_read();
    }
    // SIO_STAT without counting a read of the ACK level.
    static u32 stat_peek(void) {
        u16 stat = 0;
        sio_get_freeze_snapshot(nullptr, nullptr, &stat, nullptr, nullptr);
        return stat;
    }
    static bool irq7(void) { return irq_stat & LINE7; }
};

TEST_F(SioTiming, ByteThenAckAtTheirCycles) {
    sio_register_write(SIO_CTRL, CTRL_EXCHANGE);
    EXPECT_EQ(sio_cycles_to_next_event(0xFF), 0xFFFFFFFFu) << "idle";
    sio_register_write(SIO_DATA, 0x01);
    EXPECT_EQ(stat_peek() & (STAT_TX_READY | STAT_TX_IDLE), 0u);
    EXPECT_EQ(sio_cycles_to_next_event(0xFF), 1088u);
    EXPECT_EQ(sio_cycles_to_next_event(0x7F), 0xFFFFFFFFu) << "line 7 masked: no deadline for the interrupt checks";
    sio_advance_cycles(1087);
    EXPECT_EQ(stat_peek() & STAT_RX_READY, 0u);
    sio_advance_cycles(1);
    EXPECT_EQ(stat_peek() & (STAT_TX_READY | STAT_RX_READY | STAT_TX_IDLE | STAT_ACK), 7u);
    EXPECT_EQ(sio_register_read(SIO_DATA), 0xFFu);
    EXPECT_EQ(sio_cycles_to_next_event(0xFF), 170u);
    sio_advance_cycles(169);
    EXPECT_FALSE(irq7());
    sio_advance_cycles(1);
    EXPECT_TRUE(irq7());
    EXPECT_EQ(stat_peek() & (STAT_ACK | STAT_IRQ), STAT_ACK | STAT_IRQ);
    EXPECT_EQ(sio_cycles_to_next_event(0xFF), 0xFFFFFFFFu);
}

TEST_F(SioTiming, OneAdvanceCoversTransferAndAck) {
    sio_register_write(SIO_CTRL, CTRL_EXCHANGE);
    sio_register_write(SIO_DATA, 0x01);
    sio_advance_cycles(1088 + 170);
    EXPECT_TRUE(irq7());
    irq_acknowledge(~LINE7);
    sio_register_write(SIO_DATA, 0x42);
    sio_advance_cycles(1088 + 169);
    EXPECT_EQ(sio_register_read(SIO_DATA), 0x41u);
    EXPECT_FALSE(irq7());
    sio_advance_cycles(1);
    EXPECT_TRUE(irq7());
}

TEST_F(SioTiming, AckLevelAndAcknowledge) {
    sio_register_write(SIO_CTRL, CTRL_EXCHANGE);
    sio_register_write(SIO_DATA, 0x01);
    sio_advance_cycles(1258);
    EXPECT_TRUE(sio_register_read(SIO_STAT) & STAT_ACK);
    EXPECT_TRUE(sio_register_read(SIO_STAT) & STAT_ACK);
    EXPECT_FALSE(sio_register_read(SIO_STAT) & STAT_ACK) << "seen by two reads";
    EXPECT_TRUE(stat_peek() & STAT_IRQ);
    sio_register_write(SIO_CTRL, CTRL_EXCHANGE | 0x10);
    EXPECT_EQ(stat_peek() & (STAT_ACK | STAT_IRQ), 0u);

    sio_register_write(SIO_DATA, 0x42);
    sio_advance_cycles(1258);
    sio_register_write(SIO_CTRL, CTRL_EXCHANGE | 0x10);
    EXPECT_EQ(sio_register_read(SIO_STAT) & (STAT_ACK | STAT_IRQ), 0u) << "bit 4 clears both at once";
}

TEST_F(SioTiming, InterruptFollowsTheEnableBit) {
    sio_register_write(SIO_CTRL, 0x0003);   // no ACK interrupt
    sio_register_write(SIO_DATA, 0x01);
    sio_advance_cycles(1258);
    EXPECT_TRUE(stat_peek() & STAT_ACK);
    EXPECT_FALSE(stat_peek() & STAT_IRQ);
    EXPECT_FALSE(irq7());

    sio_register_write(SIO_DATA, 0x42);
    sio_advance_cycles(1088 + 100);
    sio_register_write(SIO_CTRL, 0x1003);   // enabled before the ACK fires
    sio_advance_cycles(70);
    EXPECT_TRUE(irq7());
    EXPECT_TRUE(stat_peek() & STAT_IRQ);

    irq_acknowledge(~LINE7);
    sio_register_write(SIO_DATA, 0x00);     // written with the interrupt enabled,
    sio_register_write(SIO_CTRL, 0x0003);   // then disabled: the snapshot still raises it
    sio_advance_cycles(1258);
    EXPECT_TRUE(irq7());
}

TEST_F(SioTiming, QueueHoldsOneByte) {
    sio_register_write(SIO_CTRL, CTRL_EXCHANGE);
    const u32 tx_before = sio_get_tx_count();
    sio_register_write(SIO_DATA, 0x01);
    sio_register_write(SIO_DATA, 0x42);
    EXPECT_EQ(stat_peek() & STAT_TX_IDLE, 0u);
    sio_register_write(SIO_DATA, 0x00);   // dropped
    EXPECT_EQ(sio_get_tx_count() - tx_before, 3u);
    const u32 seq = sio_get_exchange_count();
    sio_advance_cycles(1088);
    EXPECT_EQ(sio_register_read(SIO_DATA), 0xFFu);
    EXPECT_EQ(sio_cycles_to_next_event(0xFF), 170u) << "the ACK comes before the queued byte ends";
    sio_advance_cycles(1087);
    EXPECT_EQ(sio_get_exchange_count() - seq, 1u);
    sio_advance_cycles(1);
    EXPECT_EQ(sio_get_exchange_count() - seq, 2u) << "the queued byte started when the first ended";
    EXPECT_EQ(sio_register_read(SIO_DATA), 0x41u);
    sio_advance_cycles(10000);
    EXPECT_EQ(sio_get_exchange_count() - seq, 2u) << "the third byte never went out";
}

TEST_F(SioTiming, TransmitDisableCancelsTheByteInFlight) {
    sio_register_write(SIO_CTRL, CTRL_EXCHANGE);
    const u32 seq = sio_get_exchange_count();
    sio_register_write(SIO_DATA, 0x01);
    sio_advance_cycles(500);
    sio_register_write(SIO_CTRL, CTRL_EXCHANGE & ~1u);
    EXPECT_EQ(stat_peek() & (STAT_TX_READY | STAT_TX_IDLE), STAT_TX_READY | STAT_TX_IDLE);
    sio_advance_cycles(5000);
    EXPECT_EQ(sio_get_exchange_count(), seq) << "the pad never saw it";
    EXPECT_EQ(sio_cycles_to_next_event(0xFF), 0xFFFFFFFFu);
    sio_register_write(SIO_DATA, 0x01);   // transmit disabled: ignored
    EXPECT_EQ(sio_cycles_to_next_event(0xFF), 0xFFFFFFFFu);
}

TEST_F(SioTiming, ResetAndDeselectStopEverything) {
    sio_register_write(SIO_CTRL, CTRL_EXCHANGE);
    sio_register_write(SIO_MODE, 0x000D);
    sio_register_write(SIO_BAUD, 0x0088);
    sio_register_write(SIO_DATA, 0x01);
    EXPECT_EQ(sio_register_read(SIO_MODE), 0x000Du);
    EXPECT_EQ(sio_register_read(SIO_BAUD), 0x0088u);
    EXPECT_EQ(sio_register_read(SIO_CTRL), CTRL_EXCHANGE);
    EXPECT_EQ(sio_register_read(0x1F801042), 0u);
    EXPECT_EQ(sio_register_read(0x1F801054), 0u);
    sio_register_write(SIO_CTRL, 0x40);
    EXPECT_EQ(sio_register_read(SIO_CTRL), 0u);
    EXPECT_EQ(sio_register_read(SIO_MODE), 0u);
    EXPECT_EQ(stat_peek(), 5u);
    EXPECT_EQ(sio_cycles_to_next_event(0xFF), 0xFFFFFFFFu);

    sio_register_write(SIO_CTRL, CTRL_EXCHANGE);
    sio_register_write(SIO_DATA, 0x01);
    sio_register_write(SIO_CTRL, 0x1001);   // select off with the byte in flight
    EXPECT_EQ(sio_cycles_to_next_event(0xFF), 0xFFFFFFFFu);
}

TEST_F(SioTiming, SecondCardAddressKeepsTheSlot) {
    const std::string dir = sio_temp_dir("second_81");
    MemcardSettings first_only;
    first_only.enabled[1] = false;
    load_memory_cards(dir.c_str(), &first_only);
    EXPECT_EQ(sio_exchange(1, "81"), "FF") << "slot 2 has no card";
    // A whole identification on slot 1, then CTRL bit 13 moves to port 2
    // inside the same select period and 0x81 comes again.
    sio_register_write(SIO_CTRL, CTRL_EXCHANGE);
    for (u8 b : hex_bytes("81 53 00 00 00 00 00 00")) {
        sio_register_write(SIO_DATA, b);
        sio_advance_cycles(1258);
    }
    EXPECT_FALSE(sio_card_transfer_active());
    irq_acknowledge(~LINE7);
    sio_register_write(SIO_CTRL, CTRL_EXCHANGE | CTRL_PORT2_BIT);
    sio_register_write(SIO_DATA, 0x81);
    sio_advance_cycles(1258);
    EXPECT_TRUE(irq7()) << "still slot 1, which answers";
    sio_register_write(SIO_DATA, 0x53);
    sio_advance_cycles(1088);
    EXPECT_EQ(sio_register_read(SIO_DATA), 0x08u);
}

TEST_F(SioTiming, SynchronousPadMode) {
    env_set("PSX_SIO_PAD_SYNC_RX", "1");
    runtime_switches_read();
    sio_register_write(SIO_CTRL, CTRL_EXCHANGE);
    sio_register_write(SIO_DATA, 0x01);
    EXPECT_EQ(sio_register_read(SIO_DATA), 0xFFu) << "answered within the write";
    EXPECT_EQ(sio_cycles_to_next_event(0xFF), 1258u);
    sio_advance_cycles(1257);
    EXPECT_FALSE(irq7());
    sio_advance_cycles(1);
    EXPECT_TRUE(irq7());
    irq_acknowledge(~LINE7);
    sio_register_write(SIO_CTRL, 0x0003);   // no ACK interrupt: the ACK level shows at once, nothing is scheduled
    sio_register_write(SIO_DATA, 0x42);
    EXPECT_EQ(sio_register_read(SIO_DATA), 0x41u);
    EXPECT_TRUE(stat_peek() & STAT_ACK);
    EXPECT_EQ(sio_cycles_to_next_event(0xFF), 0xFFFFFFFFu);

    // Card bytes keep their timing.
    const std::string dir = sio_temp_dir("sync_card");
    load_memory_cards(dir.c_str(), nullptr);
    sio_register_write(SIO_CTRL, 0);
    sio_register_write(SIO_CTRL, CTRL_EXCHANGE);
    sio_register_write(SIO_DATA, 0x81);
    EXPECT_EQ(sio_cycles_to_next_event(0xFF), 1088u);
}

TEST_F(SioTiming, EventClockStepsThePort) {
    // The bus brings the clock up to date before every register access;
    // the sync after the write stands for the guest's next access.
    sio_register_write(SIO_CTRL, CTRL_EXCHANGE);
    clock_sync_for_io();
    const u64 start = clock_now();
    sio_register_write(SIO_DATA, 0x01);
    clock_sync_for_io();
    clock_add_cycles(1087);
    u16 stat = 0;
    sio_get_freeze_snapshot(nullptr, nullptr, &stat, nullptr, nullptr);
    EXPECT_FALSE(stat & STAT_RX_READY);
    clock_add_cycles(1);
    sio_get_freeze_snapshot(nullptr, nullptr, &stat, nullptr, nullptr);
    EXPECT_TRUE(stat & STAT_RX_READY) << "completed at cycle " << clock_now() - start;
    clock_add_cycles(169);
    EXPECT_FALSE(irq7());
    clock_add_cycles(1);
    EXPECT_TRUE(irq7()) << "ACK at cycle 1258";
}

}  // namespace

namespace {

struct Seen {
    std::vector<std::pair<s16, s32>> events;
    int armed = 0, summaries = 0;
    u32 summary_slot = 9;
    u16 summary_sector = 0;
    i32 summary_index = 0;
} g_seen;

void seen_event(s16 kind, u8 aux, s32 value) {
    if (aux == IRQ_SIO0) g_seen.events.push_back({kind, value});
}
void seen_arm(u8, i32 state, i32, u32) { g_seen.armed += state >= 10 && state <= 12; }
void seen_summary(u32 slot, u8, u16 sector, u8, i32 index, const u8* data) {
    ++g_seen.summaries;
    g_seen.summary_slot = slot;
    g_seen.summary_sector = sector;
    g_seen.summary_index = data ? index : -1;
}

TEST_F(SioTiming, DiagnosticsSeeAcksInterruptsAndCardReads) {
    DiagWriters w{};
    w.device_event = seen_event;
    w.card_arm_data_store = seen_arm;
    w.card_command_summary = seen_summary;
    diag_install_writers(&w);
    g_seen = Seen{};
    const std::string dir = sio_temp_dir("diag");
    load_memory_cards(dir.c_str(), nullptr);
    std::vector<u8> read = hex_bytes("81 52 00 00 01 23 00 00 00 00");
    read.resize(read.size() + 130, 0);
    sio_exchange(1, read);
    EXPECT_EQ(g_seen.summaries, 1);
    EXPECT_EQ(g_seen.summary_slot, 1u);
    EXPECT_EQ(g_seen.summary_sector, 0x123);
    EXPECT_EQ(g_seen.summary_index, 128);
    EXPECT_EQ(g_seen.armed, 130) << "reads in states 10 to 12: the LSB, the 128 data bytes, the checksum";
    EXPECT_EQ(g_seen.events.size(), read.size() - 1) << "one interrupt per acknowledged byte";
    EXPECT_EQ(g_seen.events.front(), (std::pair<s16, s32>{10, 0}));

    env_set("PSX_SIO_PAD_SYNC_RX", "1");
    runtime_switches_read();
    g_seen.events.clear();
    sio_register_write(SIO_CTRL, CTRL_EXCHANGE);
    sio_register_write(SIO_DATA, 0x01);
    ASSERT_FALSE(g_seen.events.empty());
    EXPECT_EQ(g_seen.events.front(), (std::pair<s16, s32>{9, 1258})) << "the synchronous ACK is announced";
    diag_install_writers(nullptr);
}

}  // namespace
