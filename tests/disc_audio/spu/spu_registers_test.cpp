// SPU register window, sound RAM transfers (data port, DMA words, DMA
// channel 4 through the DMA controller) and the IRQ-address rule.
#include <cstring>

#include "core/bus/memory.h"
#include "devices/dma.h"
#include "tests/disc_audio/spu_support.h"

namespace {

using namespace spu_test;

class SpuRegisters : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { clock_fixture_reset(); }
};

TEST_F(SpuRegisters, ReadRules) {
    wr(SPUCNT, 0xC0A5);   // enable, reverb write, bits 5, 2, 0
    EXPECT_EQ(rd(SPUCNT), 0xC0A5u) << "control reads back as written";
    EXPECT_EQ(rd(STATUS), 0x25u | 0x80u) << "bits 0-5 copied, bit 5 also in bit 7";
    wr(STATUS, 0xFFFF);
    EXPECT_EQ(rd(STATUS), 0xA5u) << "status is a view";
    wr(KEY_ON, 0);
    wr(0x1F801D90, 0x1234);   // pitch modulation: stored only
    EXPECT_EQ(rd(0x1F801D90), 0x1234u);
    wr(TRANSFER_ADDRESS, 0x0123);
    EXPECT_EQ(rd(TRANSFER_ADDRESS), 0x0123u);
    wr(vreg(3, VREG_ENVX), 0x5555);
    EXPECT_EQ(rd(vreg(3, VREG_ENVX)), 0u) << "envelope level is a view";
    wr(0x1F801DB8, 0x1111);
    EXPECT_EQ(rd(0x1F801DB8), 0u) << "current main volume is a view";
    // 32-bit accesses act on the halfword at their address.
    wr(vreg(2, VREG_PITCH), 0xABCD1000);
    EXPECT_EQ(rd(vreg(2, VREG_PITCH)), 0x1000u);
    EXPECT_EQ(rd(vreg(2, VREG_START)), 0u);
    // Outside the register window.
    EXPECT_EQ(rd(0x1F801E60), 0u);
    EXPECT_EQ(rd(0x1F801F00), 0u);
    wr(0x1F801E10, 0x7777);   // ignored
    EXPECT_EQ(rd(0x1F801E10), 0u);
    // Capture half in status bit 11 follows the capture position.
    wr(SPUCNT, ENABLE);
    run(0x100);
    EXPECT_EQ(rd(STATUS) & 0x800, 0x800u);
    run(0x100);
    EXPECT_EQ(rd(STATUS) & 0x800, 0u);
}

TEST_F(SpuRegisters, DataPortWrapsAtTheEnd) {
    wr(TRANSFER_ADDRESS, 0xFFFF);   // 0x7FFF8
    for (u16 v : {0x1111, 0x2222, 0x3333, 0xBEEF}) wr(DATA_PORT, v);
    EXPECT_EQ(ram16(0x7FFFE), (s16)0xBEEF) << "both bytes of the last halfword stored";
    EXPECT_EQ(g_spu.transfer_address, 0u);
    wr(DATA_PORT, 0x4444);
    EXPECT_EQ(ram16(0), 0x4444);
    EXPECT_EQ(spu_ram_size(), 0x80000u);
    EXPECT_EQ(spu_get_ram()[1], 0x44);
}

TEST_F(SpuRegisters, DmaWordsAtTheEnd) {
    wr(TRANSFER_ADDRESS, 0xFFFF);
    EXPECT_EQ(spu_write_transfer_word(0x11112222), 0x7FFFCu);
    EXPECT_EQ(spu_write_transfer_word(0x33334444), 0u);
    EXPECT_EQ(ram16(0x7FFFC), 0x4444);
    EXPECT_EQ(ram16(0x7FFFE), 0x3333);
    // From 0x7FFFE a word would run past the end: dropped, address wraps to 2.
    wr(TRANSFER_ADDRESS, 0xFFFF);
    for (int i = 0; i < 3; ++i) wr(DATA_PORT, 0);
    EXPECT_EQ(spu_write_transfer_word(0xDEADBEEF), 2u);
    EXPECT_EQ(ram16(0x7FFFE), 0x3333) << "unchanged";
    EXPECT_EQ(ram16(0), 0) << "nothing wrapped around";
    wr(TRANSFER_ADDRESS, 0xFFFF);
    for (int i = 0; i < 3; ++i) wr(DATA_PORT, 0x5A5A);
    EXPECT_EQ(spu_dma_read_word(), 0u) << "read past the end";
    EXPECT_EQ(g_spu.transfer_address, 2u);
    wr(TRANSFER_ADDRESS, 0xFFFF);
    EXPECT_EQ(spu_dma_read_word(), 0x5A5A5A5Au);
}

// DMA channel 4 through the DMA controller's registers, both ways, in block
// (sync 0) and request (sync 1) mode.
TEST_F(SpuRegisters, DmaChannel4BlockAndRequestModes) {
    constexpr u32 DPCR = 0x1F8010F0, MADR = 0x1F8010C0, BCR = 0x1F8010C4, CHCR = 0x1F8010C8;
    constexpr u32 START = 1u << 24, FROM_RAM = 1u, SYNC1 = 1u << 9;
    std::memset(mem_get_ram(), 0, mem_get_ram_size());
    dma_reset();
    dma_register_write_word(DPCR, 0x00080000);   // channel 4 enabled
    for (u32 i = 0; i < 32; ++i) mem_write32(0x10000 + 4 * i, 0x01000100u * i + 0x00030002u);

    wr(TRANSFER_ADDRESS, 0x2000 / 8);
    dma_register_write_word(MADR, 0x10000);
    dma_register_write_word(BCR, 16);   // block mode: 16 words
    dma_register_write_word(CHCR, START | FROM_RAM);
    wr(TRANSFER_ADDRESS, 0x4000 / 8);
    dma_register_write_word(MADR, 0x10000);
    dma_register_write_word(BCR, 0x00040008);   // request mode: 4 blocks of 8 words
    dma_register_write_word(CHCR, START | FROM_RAM | SYNC1);
    for (u32 i = 0; i < 32; ++i) {
        const u32 want = 0x01000100u * i + 0x00030002u;
        if (i < 16) {
            EXPECT_EQ((u16)ram16(0x2000 + 4 * i) | (u32)(u16)ram16(0x2002 + 4 * i) << 16, want) << "block " << i;
        }
        EXPECT_EQ((u16)ram16(0x4000 + 4 * i) | (u32)(u16)ram16(0x4002 + 4 * i) << 16, want) << "request " << i;
    }
    EXPECT_EQ(g_spu.transfer_address, 0x4080u);

    // And back into main RAM.
    wr(TRANSFER_ADDRESS, 0x4000 / 8);
    dma_register_write_word(MADR, 0x20000);
    dma_register_write_word(BCR, 0x00020010);
    dma_register_write_word(CHCR, START | SYNC1);
    for (u32 i = 0; i < 32; ++i) EXPECT_EQ(mem_read32(0x20000 + 4 * i), 0x01000100u * i + 0x00030002u) << i;
    dma_reset();
}

TEST_F(SpuRegisters, IrqFiresOnceUntilControlClearsBit6) {
    wr(IRQ_ADDRESS, 0x0400);
    wr(SPUCNT, IRQ_ON);
    EXPECT_FALSE(spu_irq_raised());
    wr(TRANSFER_ADDRESS, 0x0400);   // equal: raised before any data moves
    EXPECT_TRUE(spu_irq_raised());
    EXPECT_EQ(rd(STATUS) & 0x40, 0x40u);
    irq_acknowledge(~(1u << IRQ_SPU));
    wr(DATA_PORT, 1);   // a second match while the flag is set raises nothing
    wr(TRANSFER_ADDRESS, 0x0400);
    EXPECT_FALSE(spu_irq_raised());
    wr(SPUCNT, 0);   // clears the flag
    EXPECT_EQ(rd(STATUS) & 0x40, 0u);
    wr(SPUCNT, IRQ_ON);   // re-armed: the test runs for the halfword at the transfer address
    EXPECT_TRUE(spu_irq_raised());
    irq_acknowledge(~(1u << IRQ_SPU));
    wr(SPUCNT, 0);
    wr(TRANSFER_ADDRESS, 0x0401);
    wr(SPUCNT, IRQ_ON);
    EXPECT_FALSE(spu_irq_raised());
    wr(IRQ_ADDRESS, 0x0401);   // a new IRQ address is tested against the transfer address
    EXPECT_TRUE(spu_irq_raised());
    // Disabled: nothing matches.
    irq_acknowledge(0);
    wr(SPUCNT, 0);
    wr(TRANSFER_ADDRESS, 0x0401);
    EXPECT_FALSE(spu_irq_raised());
}

// Each access path that touches sound RAM runs the IRQ test for the units it covers.
TEST_F(SpuRegisters, IrqFromEveryAccessPath) {
    struct Case {
        const char* what;
        u16 irq_unit;
        void (*access)();
    };
    static const Case cases[] = {
        {"data port, second write", 0x801,
         [] {
             wr(TRANSFER_ADDRESS, 0x800);
             wr(DATA_PORT, 0);
             wr(DATA_PORT, 0);
             wr(DATA_PORT, 0);
             wr(DATA_PORT, 0);   // 0x4006: still unit 0x800
             EXPECT_FALSE(spu_irq_raised());
             wr(DATA_PORT, 0);   // 0x4008
         }},
        {"DMA word into the upper unit", 0x801,
         [] {
             wr(TRANSFER_ADDRESS, 0x800);
             spu_write_transfer_word(0);
             EXPECT_FALSE(spu_irq_raised());
             spu_write_transfer_word(0);
             EXPECT_FALSE(spu_irq_raised());
             spu_write_transfer_word(0);   // 0x4008
         }},
        {"DMA read", 0x801,
         [] {
             wr(TRANSFER_ADDRESS, 0x800);
             spu_dma_read_word();
             spu_dma_read_word();
             spu_dma_read_word();
         }},
        {"voice block, second unit", 0x1001,
         [] {
             wr(SPUCNT, 0);   // the upload itself covers the unit
             upload(0x8000, constant_block(0x0C, BLOCK_LOOP_START | BLOCK_END | BLOCK_REPEAT, 1));
             irq_acknowledge(0);
             wr(SPUCNT, ENABLE | IRQ_ON);
             EXPECT_FALSE(spu_irq_raised());
             voice_setup(7, 0, 0, 0x1000, 0x8000, ADSR1_FULL, ADSR2_HOLD);
             wr(KEY_ON, 1u << 7);
             run(1);
         }},
        {"capture of voice 3", 0x180,
         [] {
             wr(SPUCNT, ENABLE | IRQ_ON);
             run(1);
         }},
        {"capture of CD right, later", 0x81,
         [] {
             wr(SPUCNT, ENABLE | IRQ_ON);
             run(4);
             EXPECT_FALSE(spu_irq_raised());
             run(1);   // position 8 -> 0x408
         }},
        {"reverb work area", 0xF000 + 0x20,
         [] {
             wr(REVERB_BASE, 0xF000);
             wr(reverb_reg(REG_mLCOMB1), 0x20);
             wr(SPUCNT, ENABLE | IRQ_ON);   // reverb writes off: reads still count
             run(2);
         }},
    };
    for (const Case& c : cases) {
        reset();
        wr(IRQ_ADDRESS, c.irq_unit);
        wr(SPUCNT, IRQ_ON);
        c.access();
        EXPECT_TRUE(spu_irq_raised()) << c.what;
    }
}

}  // namespace
