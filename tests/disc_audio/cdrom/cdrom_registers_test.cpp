// The drive's register file: the banked ports, both FIFOs, the acknowledge
// order with the one-deep command queue, the interrupt enable, and the path
// through the guest bus and the event clock.
#include <gtest/gtest.h>

#include "core/time/clock.h"
#include "core/abi/cpu_context.h"
#include "core/time/irq.h"
#include "core/bus/memory.h"
#include "disc_audio/cdrom/cdrom.h"
#include "tests/disc_audio/cdrom/cdrom_harness.h"
#include "tests/support/test_paths.h"

namespace {

constexpr u32 PORT = 0x1F801800;
// The drive's bit in irq_stat and irq_mask, and in the mask passed to cdrom_cycles_to_next_event.
constexpr u32 LINE2 = 1u << IRQ_CDROM;

// Each test gets a newly written data disc and a reset drive, so it starts at index 0 with empty
// FIFOs and no interrupt pending. The index is drive state that the harness calls move, which is
// why tests write 0 to PORT before they compare a whole status byte.
class CdromRegisters : public ::testing::Test {
protected:
    CdHarness h;
    std::string disc;
    void SetUp() override {
        disc = cd_write_data_disc(test_temp_dir("cdrom_registers"), "data", 40, 0);
        h.reset(disc.c_str());
    }
    u8 status() { return (u8)cdrom_read_register(PORT); }
};

TEST_F(CdromRegisters, StatusRegisterShowsTheFifos) {
    // 0x18 is 0x08 (parameter FIFO empty) plus 0x10 (room for another parameter); the low two bits
    // are the index.
    EXPECT_EQ(status(), 0x18) << "index 0, parameters empty with room";
    cdrom_write_register(PORT, 0x06);
    EXPECT_EQ(status(), 0x1A) << "the index reads back, two bits of it";
    h.push_params({0x20});
    cdrom_write_register(PORT, 0);
    // One waiting byte clears 0x08 but leaves 0x10, since there is still room.
    EXPECT_EQ(status(), 0x10);
    h.push_params(Bytes(16, 0x55));   // the 17th byte is dropped
    EXPECT_EQ(status(), 0x00) << "full";
    h.write(1, 0, 0x19);              // Test runs with the first byte, 0x20
    // 0x38 is the idle 0x18 plus 0x20, which stays up until the four response bytes have been
    // read.
    EXPECT_EQ(status(), 0x38) << "parameters consumed, response waiting";
    EXPECT_EQ(h.response(), (Bytes{0x94, 0x09, 0x19, 0xC0}));
    EXPECT_EQ(status(), 0x18);
    EXPECT_EQ(cdrom_read_register(PORT + 1), 0u) << "an empty response FIFO reads 0";
    EXPECT_EQ(cdrom_read_register(PORT + 4), 0u) << "outside the ports";
}

TEST_F(CdromRegisters, FlagAndEnableRegisters) {
    h.command(0x01);
    // The flag register reads its upper three bits as ones: 0xE0 | 3 = 0xE3. The enable register
    // does not, so 0xE4 written below reads back as 0x04.
    EXPECT_EQ(h.read(3, 1), 0xE3) << "INT3 pending, read through index 1";
    EXPECT_EQ(h.read(3, 3), 0xE3);
    EXPECT_EQ(h.read(3, 0), 0x1F) << "the enable after reset";
    h.write(2, 1, 0xE4);
    EXPECT_EQ(h.read(3, 2), 0x04) << "only five enable bits";
}

TEST_F(CdromRegisters, CommandWrittenWhileAnInterruptIsPendingWaitsForTheAcknowledge) {
    h.command(0x01);                        // INT3 pending, not acknowledged
    // The parameters are BCD minute, second and frame: 2 * 75 + 16 - 150 = LBA 16.
    h.command(0x02, {0x00, 0x02, 0x16});    // Setloc waits with its parameters
    cdrom_write_register(PORT, 0);
    EXPECT_EQ(status() & 0x88, 0x88) << "busy, parameter FIFO emptied";
    // Setloc has not run yet, so no target is set.
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);
    // Had the queued Setloc picked these up instead, its target would be 5 * 75 - 150 = LBA 225,
    // not 16.
    h.push_params({0x00, 0x05, 0x00});      // later parameters do not belong to it
    EXPECT_EQ(h.response(), Bytes{0x02});   // Getstat's answer is still there
    h.write(3, 1, 0x07);                    // the acknowledge runs the queued command
    EXPECT_EQ(cdrom_get_setloc_lba(), 16);
    // This 3 is Setloc's own INT3. Getstat's was cleared by the same write that started Setloc.
    EXPECT_EQ(h.flags(), 3);
    cdrom_write_register(PORT, 0);
    EXPECT_EQ(status() & 0x88, 0x08) << "not busy; its parameters replaced the later ones and were used";
}

TEST_F(CdromRegisters, TheQueueHoldsOneCommand) {
    h.command(0x01);
    // If this Test were still queued, the acknowledge would bring its four version bytes, not the
    // single status byte expected below.
    h.command(0x19, {0x20});
    h.command(0x1A);                        // replaces the queued Test
    h.ack(0x07);
    EXPECT_EQ(h.response(), Bytes{0x02}) << "GetID's first response";
    // GetID's INT3 has to be cleared before its second response can come through.
    h.ack();
    EXPECT_EQ(h.next(100000).response, (Bytes{0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'}));
}

TEST_F(CdromRegisters, AcknowledgeBit6EmptiesTheParameters) {
    h.push_params({1, 2, 3});
    h.ack(0x1F);
    cdrom_write_register(PORT, 0);
    EXPECT_EQ(status() & 0x08, 0) << "0x1F alone keeps them";
    // 0x5F is 0x1F with bit 6 (0x40) added.
    h.ack(0x5F);
    cdrom_write_register(PORT, 0);
    EXPECT_EQ(status() & 0x08, 0x08);
}

TEST_F(CdromRegisters, PartialAcknowledgeKeepsTheInterrupt) {
    h.command(0x01);
    // The write clears just the bits it sets: 3 & ~1 = 2. Any flag bit left over still counts as a
    // pending interrupt and holds back the next command.
    h.ack(0x01);   // INT3 is 0b011: one bit left
    EXPECT_EQ(h.flags(), 2);
    h.command(0x01);
    cdrom_write_register(PORT, 0);
    EXPECT_EQ(status() & 0x80, 0x80) << "still pending: the command waits";
}

TEST_F(CdromRegisters, DisabledInterruptsStayReadableAndSignalWhenEnabled) {
    h.write(2, 1, 0x00);
    h.command(0x01);
    // The wait is far longer than the 5000-cycle signal delay, so only the enable can be keeping
    // the line down. The delay has also run out by the time the enable is written, so one cycle is
    // enough to raise it.
    EXPECT_FALSE(h.wait_signal(100000));
    EXPECT_EQ(h.read(3, 1), 0xE3);
    EXPECT_EQ(h.response(), Bytes{0x02});
    h.write(2, 1, 0x1F);
    h.run(1);
    EXPECT_TRUE(irq_stat & LINE2) << "raised at the next advance";
}

TEST_F(CdromRegisters, EnableMasksTheBitsOfTheInterruptNumber) {
    // The enable is ANDed with the interrupt number: 4 & 3 = 0 blocks INT3, while 4 & 5 = 4 lets
    // INT5 through.
    h.write(2, 1, 0x04);
    h.command(0x01);                        // INT3 = 0b011: masked
    EXPECT_FALSE(h.wait_signal(100000));
    // Without this acknowledge the next command would be queued behind the masked INT3 and no INT5
    // would appear.
    h.ack();
    h.command(0x1C);                        // INT5 = 0b101: through
    EXPECT_TRUE(h.wait_signal(100000));
}

TEST_F(CdromRegisters, SignalComesFiveThousandCyclesAfterTheResponse) {
    h.command(0x01);
    // The argument selects the interrupt lines of interest, and a result of 0xFFFFFFFF means that
    // no event is due on them.
    EXPECT_EQ(cdrom_cycles_to_next_event(0xFFFFFFFFu), 5000u);
    EXPECT_EQ(cdrom_cycles_to_next_event(~LINE2), 0xFFFFFFFFu) << "line 2 masked";
    h.run(4999);
    EXPECT_FALSE(irq_stat & LINE2);
    h.run(1);
    EXPECT_TRUE(irq_stat & LINE2);
    EXPECT_EQ(cdrom_cycles_to_next_event(0xFFFFFFFFu), 0xFFFFFFFFu) << "signalled: nothing more until acknowledged";
}

TEST_F(CdromRegisters, GuestBusAndEventClockDriveThePorts) {
    h.reset(disc.c_str());
    mem_reset_with_blank_bios();
    // The bus path needs the same result as the direct calls above, now with clock_add_cycles
    // moving the drive forward.
    irq_mask = LINE2;
    EXPECT_EQ(mem_read8(PORT), 0x18u);
    EXPECT_EQ(mem_read32(PORT), 0x18u) << "a word read is the byte zero-extended";
    mem_write32(PORT + 1, 0xAB01);           // Getstat: only the low byte counts
    u64 raised_at = 0;
    // Steps of 100 land exactly on cycle 5000, at the 50th pass. The limit of 100 passes ends the
    // loop if the line never rises.
    for (int i = 0; i < 100 && !raised_at; ++i) {
        clock_add_cycles(100);
        if (irq_stat & LINE2) raised_at = cycle_counter;
    }
    // This compares an absolute cycle_counter value, so it relies on the counter standing at 0
    // when Getstat is written.
    EXPECT_EQ(raised_at, 5000u);
    mem_write8(PORT, 1);
    EXPECT_EQ(mem_read8(PORT + 3), 0xE3u);
    mem_write8(PORT, 0);
    EXPECT_EQ(mem_read8(PORT + 1), 0x02u);
}

}  // namespace
