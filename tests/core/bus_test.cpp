// Address decode, mirrors, the bus's own registers, cache isolation, host
// writes and the BIOS load.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "core/abi/bios_backend.h"
#include "core/dispatch/boot_point.h"
#include "core/boot/game_profile.h"
#include "core/time/irq.h"
#include "core/bus/mem_diag.h"
#include "core/bus/memory.h"
#include "core/dispatch/native_port.h"
#include "platform/switches.h"
#include "tests/core/bus_fixture.h"

namespace {
// The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
u32 le32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24; }

TEST_F(BusTest, AddressDecodeAndMirrors) {
    u8* r = mem_get_ram();
    // Marks the first and the last word of the 2 MiB. Stored low byte first, they read back as
    // 0x13121110 and 0x23222120, and no two bytes within them are equal, so a wrong lane shows in
    // the narrow reads.
    for (u32 i = 0; i < 4; ++i) r[i] = (u8)(0x10 + i), r[0x1FFFFC + i] = (u8)(0x20 + i);
    mem_get_scratchpad()[0x3FC] = 0x77;
    const u8* rom = mem_get_bios_rom();
    struct Case { const char* what; u32 address; u32 width; u32 want; };
    // Segment bits are dropped first, then RAM addresses below 8 MiB wrap at 2 MiB: 0x007FFFFC &
    // 0x1FFFFF = 0x1FFFFC, the last word marked above. From 0x00800000 on there is no wrap and the
    // read gives 0.
    const Case cases[] = {
        {"KUSEG RAM", 0x00000000, 4, 0x13121110},
        {"KSEG0 alias", 0x80000000, 4, 0x13121110},
        {"KSEG1 alias", 0xA0000000, 4, 0x13121110},
        {"2 MiB mirror at 0x200000", 0x00200000, 4, 0x13121110},
        {"last mirror word", 0x007FFFFC, 4, 0x23222120},
        {"halfword", 0x80000002, 2, 0x1312},
        {"byte", 0x80000001, 1, 0x11},
        {"8 MiB window beyond RAM reads 0", 0x00800000, 4, 0},
        {"expansion 1 word", 0x1F000000, 4, 0xFFFFFFFF},
        {"expansion 1 half", 0x1F000002, 2, 0xFFFF},
        {"expansion 1 byte", 0x9F000001, 1, 0xFF},
        {"scratchpad", 0x1F8003FC, 1, 0x77},
        {"scratchpad KSEG0", 0x9F8003FC, 1, 0x77},
        {"ROM", 0xBFC00000, 4, le32(rom)},
        {"ROM KSEG0", 0x9FC7FFFC, 4, le32(rom + 0x7FFFC)},
        {"unmapped", 0x1F900000, 4, 0},
        {"KSEG2", 0xC0000000, 4, 0},
    };
    for (const Case& c : cases) {
        u32 got = c.width == 4 ? mem_read32(c.address) : c.width == 2 ? mem_read16(c.address) : mem_read8(c.address);
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST_F(BusTest, EightMegabyteModeHasNoMirrors) {
    mem_set_ram_expansion(true);
    mem_reset_and_load_bios(bios_path.c_str());
    EXPECT_TRUE(mem_is_8mb());
    EXPECT_EQ(ram_mask, 0x7FFFFFu);
    mem_write32(0x80600000, 0xCAFEF00D);
    EXPECT_EQ(mem_read32(0x00600000), 0xCAFEF00Du);
    // With 2 MiB both 0x00600000 and 0x00200000 would fall on offset 0 and this would read
    // 0xCAFEF00D; the 0 shows that they are separate storage now.
    EXPECT_EQ(mem_read32(0x00200000), 0u);
    EXPECT_EQ(mem_read32(0x80800000), 0u) << "high arena beyond its fill";
    // Back to 2 MiB and reset: what the 8 MiB run left above 2 MiB is gone
    // when 8 MiB comes back (a reset clears all RAM ever addressable).
    mem_set_ram_expansion(false);
    mem_reset_and_load_bios(bios_path.c_str());
    mem_set_ram_expansion(true);
    // Applies the size without a second reset. A reset at 8 MiB would clear the word itself and
    // hide whether the 2 MiB reset had done so.
    mem_apply_ram_size();
    EXPECT_EQ(mem_read32(0x80600000), 0u);
    mem_set_ram_expansion(false);
    mem_reset_and_load_bios(bios_path.c_str());
}

TEST_F(BusTest, CacheControlWordAndKseg2Counters) {
    const MemCounters* c = mem_get_counters();
    mem_write32(0xFFFE0130, 0x1E988);
    EXPECT_EQ(mem_read32(0xFFFE0130), 0x1E988u);
    EXPECT_EQ(mem_get_cache_control(), 0x1E988u);
    // c points at the live counters, so the values before the accesses have to be copied.
    u64 reads = c->kseg2_reads, writes = c->kseg2_writes;
    // Only the word access knows the control register; a halfword at the same address reads 0 and
    // is counted as an ordinary KSEG2 access.
    EXPECT_EQ(mem_read16(0xFFFE0130), 0u);
    EXPECT_EQ(c->kseg2_reads, reads + 1);
    mem_write16(0xFFFE0130, 0);
    EXPECT_EQ(c->kseg2_writes, writes + 1);
    EXPECT_EQ(mem_get_cache_control(), 0x1E988u) << "only a word store sets it";
}

TEST_F(BusTest, UnmappedIoCounting) {
    const MemCounters* c = mem_get_counters();
    struct Case { const char* what; u32 address; u32 width; bool write; int counted; };
    // An access counts as unmapped by its width as well as its address. Expansion 2 takes words
    // and bytes quietly but counts a halfword, and GPUSTAT counts as soon as it is read by
    // halfword.
    const Case cases[] = {
        {"GPUSTAT halfword read", 0x1F801814, 2, false, 1},
        {"expansion 2 word read", 0x1F802000, 4, false, 0},
        {"expansion 2 byte read", 0x1F802041, 1, false, 0},
        {"expansion 2 halfword read", 0x1F802000, 2, false, 1},
        {"root counter byte read", 0x1F801100, 1, false, 1},
        {"CD-ROM halfword read", 0x1F801800, 2, false, 1},
        {"hole in the window", 0x1F801200, 4, false, 1},
        {"expansion 2 write", 0x1F802041, 1, true, 0},
        {"GP1 byte write", 0x1F801814, 1, true, 1},
        {"SPU byte write", 0x1F801C00, 1, true, 1},
    };
    for (const Case& k : cases) {
        u64 before_r = c->unmapped_io_reads, before_w = c->unmapped_io_writes, io = c->io_accesses;
        if (k.write) {
            if (k.width == 1) mem_write8(k.address, 0);
            else mem_write32(k.address, 0);
            EXPECT_EQ(c->unmapped_io_writes - before_w, (u64)k.counted) << k.what;
        } else {
            u32 v = k.width == 4 ? mem_read32(k.address) : k.width == 2 ? mem_read16(k.address) : mem_read8(k.address);
            EXPECT_EQ(v, 0u) << k.what;
            EXPECT_EQ(c->unmapped_io_reads - before_r, (u64)k.counted) << k.what;
        }
        // The general I/O counter goes up by one whether or not the access was counted as
        // unmapped.
        EXPECT_EQ(c->io_accesses, io + 1) << k.what;
    }
}

TEST_F(BusTest, IoAccessSettlesBatchedCyclesFirst) {
    cycle_counter = 500;
    // Far beyond the counter, so that settling 7 or 3 cycles does not reach an event that could
    // change the values checked.
    next_event_deadline = 100000;
    cycle_batch = 7;
    mem_read32(0x1F801074);
    EXPECT_EQ(cycle_batch, 0u);
    // 500 + 7 = 507: the batch moves into the counter as part of the access, so a register is read
    // at the current time. The byte store below does the same with 3, giving 510.
    EXPECT_EQ(cycle_counter, 507u);
    cycle_batch = 3;
    mem_write8(0x1F801000, 1);
    EXPECT_EQ(cycle_counter, 510u);
}

// Narrow writes to registers the bus stores replace only their lane.
TEST_F(BusTest, NarrowWritesMergeIntoStoredRegisters) {
    // The low two address bits choose the lane. The halfword at offset 2 turns 0x11223344 into
    // 0xAABB3344, then the byte at offset 1 replaces bits 8 to 15 and gives 0xAABBCC44.
    mem_write32(0x1F801010, 0x11223344);
    mem_write16(0x1F801012, 0xAABB);
    EXPECT_EQ(mem_read32(0x1F801010), 0xAABB3344u);
    mem_write8(0x1F801011, 0xCC);
    EXPECT_EQ(mem_read32(0x1F801010), 0xAABBCC44u);
    EXPECT_EQ(mem_read16(0x1F801012), 0xAABBu);
    EXPECT_EQ(mem_read8(0x1F801011), 0xCCu);
    mem_write32(0x1F801060, 0x00000B88);
    mem_write8(0x1F801063, 0x12);
    EXPECT_EQ(mem_read32(0x1F801060), 0x12000B88u);
}

TEST_F(BusTest, InterruptRegistersByLane) {
    struct Case { const char* what; u32 address; u32 width; u32 value; u32 want; };
    // A written 0 clears its status bit and a written 1 keeps it; bits outside the written lane
    // act as ones. Byte 0 at offset 1 therefore works like the word 0xFFFF00FF and takes 0x7FF to
    // 0x0FF.
    const Case acks[] = {
        {"byte 0x07 to 0x1F801071 keeps bits 8-10 of the lane's ones", 0x1F801071, 1, 0x07, 0x7FF},
        {"byte 0 to 0x1F801071 clears bits 8-10 only", 0x1F801071, 1, 0x00, 0x0FF},
        {"halfword 0 to the upper half changes nothing", 0x1F801072, 2, 0, 0x7FF},
        {"byte 0 to 0x1F801070 clears bits 0-7", 0x1F801070, 1, 0, 0x700},
        {"word 0xFFFFFFFB clears bit 2", 0x1F801070, 4, 0xFFFFFFFB, 0x7FB},
    };
    for (const Case& c : acks) {
        // All eleven status bits are set again for each case, so a case shows only what its own
        // write cleared.
        irq_stat = 0x7FF;
        if (c.width == 4) mem_write32(c.address, c.value);
        else if (c.width == 2) mem_write16(c.address, c.value);
        else mem_write8(c.address, c.value);
        EXPECT_EQ(irq_stat, c.want) << c.what;
    }
    irq_mask = 0;
    // Unlike the status, the mask takes the written value. 0xFF in the second lane would be
    // 0xFF00, but only bits 0 to 10 exist, which leaves 0x700.
    mem_write8(0x1F801075, 0xFF);
    EXPECT_EQ(irq_mask, 0x700u);
    mem_write8(0x1F801074, 0x04);
    EXPECT_EQ(irq_mask, 0x704u);
    mem_write16(0x1F801074, 0x0001);
    EXPECT_EQ(irq_mask, 0x001u) << "a halfword lane covers bits 0-15";
    mem_write32(0x1F801074, 0xFFFFFFFF);
    EXPECT_EQ(irq_mask, 0x7FFu);
    // The status is set directly here, and the mask write that follows is what brings Cause up to
    // date. Status 0x4 and mask 0x4 share bit 2, so Cause bit 10 goes up at once; the mask of 0
    // below takes it down although the status is still pending.
    irq_stat = 0x4;
    mem_write32(0x1F801074, 0x4);
    EXPECT_TRUE(ctx.cop0[COP0_CAUSE] & (1u << 10));
    EXPECT_EQ(mem_read8(0x1F801070), 0x04u);
    mem_write32(0x1F801074, 0);
    EXPECT_FALSE(ctx.cop0[COP0_CAUSE] & (1u << 10));
}

TEST_F(BusTest, IsolatedCacheStoresGoToTheScratchpadOnly) {
    // Has to come before Status bit 16 is set: from then on a store to this address no longer
    // reaches the control word, as the attempt with 0x81 below shows.
    mem_write32(0xFFFE0130, 0x80);
    set_status(1u << 16);
    // The low ten address bits pick the place: 0xD4 and 0xC3 go to 0x3FE and 0x3FF, and the two
    // upper bytes continue at 0x000.
    mem_write32(0x800003FE, 0xA1B2C3D4);
    EXPECT_EQ(mem_get_ram()[0x3FE], 0u);
    u8* sp = mem_get_scratchpad();
    EXPECT_EQ(sp[0x3FE], 0xD4);
    EXPECT_EQ(sp[0x3FF], 0xC3);
    EXPECT_EQ(sp[0x000], 0xB2) << "wraps within the 1 KiB";
    EXPECT_EQ(sp[0x001], 0xA1);
    // With cache_control bit 0 set nothing at all is written.
    mem_write32(0xFFFE0130, 0x81);   // the store above went to the cache: cache_control unchanged
    EXPECT_EQ(mem_get_cache_control(), 0x80u);
    // A host write is never isolated.
    mem_host_write32(0x80000100, 0x12345678);
    EXPECT_EQ(mem_read32(0x80000100), 0x12345678u);
    // Ends the isolation, after which an ordinary store reaches RAM again.
    set_status(0);
    mem_write32(0x80000104, 0x9ABCDEF0);
    EXPECT_EQ(mem_read32(0x80000104), 0x9ABCDEF0u);
}

// A misaligned access at the very end of a region wraps within it and
// never touches the storage behind it.
TEST_F(BusTest, MisalignedAccessAtRegionEndsWraps) {
    mem_set_ram_expansion(true);
    mem_reset_and_load_bios(bios_path.c_str());
    // The address is wrapped for each byte, low byte first: 0x7FFFFE, 0x7FFFFF, then 0 and 1. The
    // same word read below collects the bytes along the same path.
    mem_write32(0x807FFFFE, 0x44332211);
    u8* r = mem_get_ram();
    EXPECT_EQ(r[0x7FFFFE], 0x11);
    EXPECT_EQ(r[0x7FFFFF], 0x22);
    EXPECT_EQ(r[0], 0x33);
    EXPECT_EQ(r[1], 0x44);
    EXPECT_EQ(r[0x800000], 0) << "guard bytes untouched";
    EXPECT_EQ(mem_read32(0x807FFFFE), 0x44332211u);
    mem_write16(0x1F8003FF, 0xBEEF);
    EXPECT_EQ(mem_get_scratchpad()[0x3FF], 0xEF);
    EXPECT_EQ(mem_get_scratchpad()[0], 0xBE);
    const u8* rom = mem_get_bios_rom();
    // The read at the last ROM byte wraps as well: that byte becomes the low half of the result
    // and ROM byte 0 the high half.
    EXPECT_EQ(mem_read16(0xBFC7FFFF), (u32)(rom[0x7FFFF] | rom[0] << 8));
}

TEST_F(BusTest, RomIgnoresWrites) {
    u32 before = mem_read32(0xBFC00100);
    // The complement differs from the old word in every bit, so a write that got through could not
    // go unnoticed.
    mem_write32(0xBFC00100, ~before);
    EXPECT_EQ(mem_read32(0xBFC00100), before);
}

TEST_F(BusTest, PeekReachesOnlyPlainMemory) {
    mem_write32(0x80001230, 0xDEADBEEF);
    u32 v = 0;
    // 0x00201230 is the 2 MiB mirror of 0x80001230, where the word was stored.
    EXPECT_TRUE(mem_peek32(0x00201230, &v));
    EXPECT_EQ(v, 0xDEADBEEFu);
    // A null result pointer is accepted; the call then only tells whether the address can be
    // peeked.
    EXPECT_TRUE(mem_peek32(0x1F8003FC, nullptr));
    EXPECT_TRUE(mem_peek32(0xBFC7FFFC, &v));
    struct Case { const char* what; u32 address; };
    const Case refused[] = {{"misaligned", 0x80001232}, {"KSEG2", 0xFFFE0130}, {"I/O", 0x1F801070},
                            {"expansion 1", 0x1F000000}, {"beyond RAM", 0x00800000}};
    for (const Case& c : refused) EXPECT_FALSE(mem_peek32(c.address, &v)) << c.what;
}

TEST_F(BusTest, BiosLoadResetsAndSums) {
    // RAM, a bus register, the interrupt status and the cache control word all get nonzero values
    // first, so that what the reset clears and what it leaves can be told apart.
    mem_write32(0x80000000, 1);
    mem_write32(0x1F801000, 5);
    irq_stat = 3;
    mem_write32(0xFFFE0130, 0x804);
    // One byte more than 512 KiB. The sum below takes 0x20000 words of 4 bytes, exactly 0x80000
    // bytes, and leaves the extra byte out.
    std::string path = bus_write_bios_file("long.bin", 0x80001, 9);
    mem_reset_and_load_bios(path.c_str());
    EXPECT_EQ(mem_read32(0x80000000), 0u);
    EXPECT_EQ(mem_read32(0x1F801000), 0u);
    EXPECT_EQ(irq_stat, 0u);
    EXPECT_EQ(mem_get_cache_control(), 0x804u) << "the cache control word survives";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    u32 sum = 0, w;
    for (int i = 0; i < 0x20000; ++i) {
        ASSERT_EQ(std::fread(&w, 4, 1, f), 1u);
        // The addition wraps modulo 2^32, which is defined for unsigned values.
        sum += w;
    }
    u8 byte0;
    std::fseek(f, 0, SEEK_SET);
    ASSERT_EQ(std::fread(&byte0, 1, 1, f), 1u);
    std::fclose(f);
    EXPECT_EQ(mem_get_bios_sum(), sum) << "the first 512 KiB of a longer file";
    EXPECT_EQ(mem_read8(0xBFC00000), byte0);
}

using BusDeathTest = BusTest;

// GoogleTest runs suites whose names end in DeathTest before the others. EXPECT_EXIT makes each
// call in a child process, so its exit with code 1 does not end the test run.
TEST_F(BusDeathTest, ShortOrMissingBiosIsFatal) {
    // 0x7FFFF is 524287, a single byte short, so the size has to match to the byte and not just
    // roughly.
    std::string shortp = bus_write_bios_file("short.bin", 0x7FFFF, 3);
    EXPECT_EXIT(mem_reset_and_load_bios(shortp.c_str()), ::testing::ExitedWithCode(1),
                "FATAL: BIOS file .*short.bin is 524287 bytes \\(expected 524288\\)");
    EXPECT_EXIT(mem_reset_and_load_bios("/nonexistent/bios.bin"), ::testing::ExitedWithCode(1),
                "FATAL: cannot open BIOS file: /nonexistent/bios.bin");
}

TEST_F(BusTest, CanonicalWordAddresses) {
    // Segment bits, the 2 MiB mirror and the low two bits all go: 0x80201237 becomes 0x201237,
    // then 0x1237, then 0x1234.
    EXPECT_EQ(mem_phys_word_offset(0x80201237), 0x1234u);
    EXPECT_EQ(mem_dma_word_offset(0xA0001235), 0x1234u);
    EXPECT_FALSE(mem_in_high_arena(0x80800000, 4)) << "nothing allocated in the high arena here";
}

// The guarded store filters drop known clobbering stores only after the
// boot point, and the keyed ones only on the retail BIOS with intact code.
TEST_F(BusTest, GuardedStoreFilters) {
    const GameProfile* gp = game_profile();
    ASSERT_NE(gp, nullptr);
    // The filters judge a store by the function it comes from, taken from current_function_pc, so
    // setting this variable is all it takes to act as that function.
    current_function_pc = gp->word0_clear_fns[0];
    mem_write32(0x80000000, 0x11);
    EXPECT_EQ(mem_read32(0), 0x11u) << "before the boot point nothing is filtered";
    cpu_set_boot_point_reached(true);
    mem_write32(0x80000000, 0x22);
    // The store of 0x22 was dropped and 0x11 is still there; only the boot point flag differs from
    // the first store.
    EXPECT_EQ(mem_read32(0), 0x11u);
    mem_write32(0x80000004, 0x22);
    EXPECT_EQ(mem_read32(4), 0x22u) << "only word 0";
    mem_write16(0x80000000, 0x33);
    EXPECT_EQ(mem_read32(0) & 0xFFFF, 0x33u) << "only word stores";

    // Keyed filter: needs the retail BIOS identity and its own code intact.
    static BiosBackendInfo info = {};
    // Static because the backend stays active after the test body ends.
    static BiosBackend be = {};
    info.image_crc32 = gp->retail_bios_crc32;
    be.info = &info;
    ASSERT_EQ(backend_activate(&be), 1);
    current_function_pc = gp->word0_keyed_fns[0];
    u32 fn = gp->word0_keyed_fns[0] & 0x1FFFFFFF;
    mem_write32(0, 0x44);
    EXPECT_EQ(mem_read32(0), 0x44u) << "its code is not the ROM's";
    // The function's place in the ROM is its physical address less 0x18000. Copying its first word
    // from there into RAM is enough for the code to count as intact. The copying store itself
    // passes because it does not go to word 0.
    u32 rom_word = mem_read32(0xBFC00000 + fn - 0x18000);
    mem_write32(0x80000000 | fn, rom_word);
    mem_write32(0, 0x55);
    EXPECT_EQ(mem_read32(0), 0x44u);
    // Nothing activates the backend again after this, so the next store is kept only if the filter
    // reads the CRC through the descriptor and not from a copy made at activation.
    info.image_crc32 ^= 1;
    mem_write32(0, 0x66);
    EXPECT_EQ(mem_read32(0), 0x66u) << "another BIOS";
    game_profile_set_enabled(false);
    current_function_pc = gp->word0_clear_fns[0];
    mem_write32(0, 0x77);
    EXPECT_EQ(mem_read32(0), 0x77u) << "profile off";
}

// The one filter that looks beyond the first words of RAM: the card event
// block's status store, dropped wherever the block lies.
TEST_F(BusTest, CardEventBlockStoreIsDroppedOutsideTheFirstPage) {
    const GameProfile* gp = game_profile();
    ASSERT_NE(gp, nullptr);
    static BiosBackendInfo info = {};
    static BiosBackend be = {};
    info.image_crc32 = gp->retail_bios_crc32;
    be.info = &info;
    ASSERT_EQ(backend_activate(&be), 1);
    cpu_set_boot_point_reached(true);
    // The whole switch block is saved and put back at the end, since it is shared by every test in
    // the process.
    const RuntimeSwitches saved = runtime_switches;
    runtime_switches.card_evcb_protect = true;
    // The filtering function's code as the ROM has it (the kernel is copied
    // from ROM + 0xFB00, the shell from ROM - 0x18000).
    const u32 fn = gp->card_evcb_fn, p = fn & 0x1FFFFFFC;
    // Below 0x10000 the kernel offset applies, so p = 0x500 is read at ROM offset 0x10000; above
    // it p = 0x30000 is read at 0x18000. The mask keeps the result word-aligned and within the 512
    // KiB.
    mem_write32(0x80000000 | p, mem_read32(0xBFC00000 + ((p < 0x10000 ? p + 0xFB00 : p - 0x18000) & 0x7FFFC)));
    // An event block: class, status, descriptor, mode.
    const u32 b = 0x80040100;
    // b is the address of the status word, so the class lies one word before it. The block is
    // filled before the filtering function becomes current, which keeps these stores out of the
    // filter's reach.
    mem_write32(b - 4, 0xF0000011);
    mem_write32(b, 0x4000);
    mem_write32(b + 4, 4);
    mem_write32(b + 8, 0x2000);
    current_function_pc = fn;
    mem_write32(b, 0x2000);
    EXPECT_EQ(mem_read32(b), 0x4000u) << "dropped";
    mem_write32(b, 0x1000);
    EXPECT_EQ(mem_read32(b), 0x1000u) << "any other value is stored";
    // Puts back the starting status, so that the switch is the only difference from the dropped
    // store above.
    mem_write32(b, 0x4000);
    runtime_switches.card_evcb_protect = false;
    mem_write32(b, 0x2000);
    EXPECT_EQ(mem_read32(b), 0x2000u) << "protection off";
    runtime_switches = saved;
    current_function_pc = 0;
}

// The overlay capture's page records are dropped by a store into the page,
// while a port with a page query is installed.
TEST_F(BusTest, CapturePortHearsStoresIntoItsPages) {
    // Static because the port takes plain function pointers and a lambda that captures nothing can
    // still reach a static. It keeps its contents between repeated runs, hence the clear.
    static std::vector<u32> cleared;
    cleared.clear();
    NativeTierPort port{};
    port.capture_page_has_records = [](u32 page) { return page == 0x45; };
    port.capture_clear_page = [](u32 page) { cleared.push_back(page); };
    native_install_port(&port);
    const u64 stores = mem_get_counters()->raw_stores;
    // Pages are 4 KiB. This is the last word of page 0x44, and 0x80046000 is the first of page
    // 0x46; neither may be reported. The two stores between them fall in page 0x45, one of them
    // through the KSEG1 alias.
    mem_write32(0x80044FFC, 1);
    mem_write16(0x80045002, 2);
    mem_write8(0xA0045FFF, 3);
    mem_write32(0x80046000, 4);
    // With the port removed, the fifth store also hits page 0x45 but is only counted, not
    // reported.
    native_install_port(nullptr);
    mem_write8(0x80045000, 5);
    EXPECT_EQ(cleared, (std::vector<u32>{0x45, 0x45}));
    EXPECT_EQ(mem_get_counters()->raw_stores - stores, 5u) << "every store is counted";
    // The halfword 2 at offset 2 and the byte 5 at offset 0 together make 0x00020005.
    EXPECT_EQ(mem_read32(0x80045000), 0x00020005u);
}

TEST_F(BusTest, StoreObserverSeesEveryWrite) {
    static u32 seen_addr, seen_val, calls;
    calls = 0;
    // The observer is called during the store, with the address as the guest gave it, segment bits
    // included. Removing it before the second store is what keeps the count at 1.
    mem_set_store_observer([](u32 a, u32 v) { seen_addr = a, seen_val = v, ++calls; });
    mem_write8(0x80000010, 0x1FF);
    mem_set_store_observer(nullptr);
    mem_write8(0x80000010, 1);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(seen_addr, 0x80000010u);
    EXPECT_EQ(seen_val, 0xFFu) << "narrow values arrive masked";
}
}  // namespace
