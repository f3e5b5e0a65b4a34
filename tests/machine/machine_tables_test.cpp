// The machine layer's tables: the I/O range table the bus routes through,
// the clock's device order and the save-state chunk list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/bus/io_table.h"
#include "core/bus/memory.h"
#include "core/time/clock.h"
#include "machine/machine.h"

namespace {

std::vector<IoRange> sorted_io_table(void) {
    u32 n = 0;
    const IoRange* t = machine_io_table(&n);
    std::vector<IoRange> rows(t, t + n);
    std::sort(rows.begin(), rows.end(), [](const IoRange& a, const IoRange& b) { return a.base < b.base; });
    return rows;
}

TEST(MachineIoTable, RangesLieInTheWindowWithoutOverlap) {
    const std::vector<IoRange> rows = sorted_io_table();
    ASSERT_FALSE(rows.empty());
    for (size_t i = 0; i < rows.size(); ++i) {
        const IoRange& r = rows[i];
        SCOPED_TRACE(r.owner);
        EXPECT_EQ((r.base | r.size) & 3u, 0u) << "word-aligned base and size";
        EXPECT_GT(r.size, 0u);
        EXPECT_GE(r.base, IO_WINDOW_BASE);
        EXPECT_LE(r.base + r.size, IO_WINDOW_BASE + IO_WINDOW_SIZE);
        EXPECT_NE(r.read_widths & IO_WALL, 0);
        EXPECT_TRUE(r.read && r.write && r.owner && *r.owner);
        if (i + 1 < rows.size()) EXPECT_LE(r.base + r.size, rows[i + 1].base) << "overlaps " << rows[i + 1].owner;
    }
    u32 n = 0;
    const IoRange* t = machine_io_table(&n);
    EXPECT_TRUE(bus_install_io_table(t, n)) << "the bus accepts the table";
}

// Every register of every device, as the console's register map lists it,
// is claimed by its owner's row.
TEST(MachineIoTable, EveryDeviceRegisterIsRouted) {
    struct Block {
        const char* owner;
        u32 first, last, step;
    };
    static const Block k_blocks[] = {
        {"bus", 0x1F801000, 0x1F801020, 4},     // memory control
        {"sio0", 0x1F801040, 0x1F80104E, 2},    // data, status, mode, control, baud
        {"sio1", 0x1F801050, 0x1F80105E, 2},
        {"bus", 0x1F801060, 0x1F801060, 4},     // RAM size
        {"irq", 0x1F801070, 0x1F801070, 4},     // I_STAT
        {"irq", 0x1F801074, 0x1F801074, 4},     // I_MASK
        {"dma", 0x1F801080, 0x1F8010E8, 4},     // MADR, BCR, CHCR of channels 0-6
        {"dma", 0x1F8010F0, 0x1F8010F4, 4},     // DPCR, DICR
        {"timers", 0x1F801100, 0x1F801128, 4},  // counter, mode, target of timers 0-2
        {"cdrom", 0x1F801800, 0x1F801803, 1},   // index/status and the three banked ports
        {"gpu", 0x1F801810, 0x1F801814, 4},     // GP0/GPUREAD, GP1/GPUSTAT
        {"mdec", 0x1F801820, 0x1F801824, 4},    // command/data, control/status
        {"spu", 0x1F801C00, 0x1F801FFE, 2},     // voices, control, reverb, internal
    };
    machine_install();
    for (const Block& b : k_blocks) {
        for (u32 a = b.first; a <= b.last; a += b.step) {
            const IoRange* r = bus_io_range_at(a);
            ASSERT_NE(r, nullptr) << b.owner << " register 0x" << std::hex << a << " is not routed";
            EXPECT_STREQ(r->owner, b.owner) << "register 0x" << std::hex << a;
        }
    }
    EXPECT_EQ(bus_io_range_at(0x1F802000), nullptr) << "expansion region 2 is the bus's own quiet region";
}

TEST(MachineIoTable, TheBusRefusesAMalformedTable) {
    u32 n = 0;
    const IoRange* t = machine_io_table(&n);
    ASSERT_GE(n, 2u);
    std::vector<IoRange> rows(t, t + n);
    rows[1].base = rows[0].base;   // overlaps the first
    EXPECT_FALSE(bus_install_io_table(rows.data(), n));
    rows.assign(t, t + n);
    rows[0].base += 2;             // unaligned
    EXPECT_FALSE(bus_install_io_table(rows.data(), n));
    rows.assign(t, t + n);
    rows[0].base = 0x1F800000;     // outside the window
    EXPECT_FALSE(bus_install_io_table(rows.data(), n));
    machine_install();
    EXPECT_EQ(bus_io_range_at(rows[1].base), &t[1]) << "a refused table leaves the installed one";
}

TEST(MachineClock, DevicesStepInTheFixedOrder) {
    const ClockDevice* d = machine_clock_devices();
    const char* const k_order[CLOCK_DEVICE_COUNT] = {"sio0", "cdrom", "dma", "timers", "vblank", "spu_sample"};
    for (int i = 0; i < CLOCK_DEVICE_COUNT; ++i) {
        EXPECT_STREQ(d[i].name, k_order[i]);
        EXPECT_TRUE(d[i].advance && d[i].cycles_to_event) << k_order[i];
    }
}

TEST(MachineStateChunks, EveryChunkHasOneOwner) {
    u32 n = 0;
    const MachineChunk* c = machine_state_chunks(&n);
    std::set<u32> ids;
    for (u32 i = 0; i < n; ++i) {
        SCOPED_TRACE(c[i].name);
        EXPECT_TRUE(ids.insert(c[i].id).second) << "chunk " << c[i].id << " is listed twice";
        ASSERT_TRUE(c[i].owner && *c[i].owner);
        const int ops = !!c[i].size + !!c[i].save + !!c[i].load;
        EXPECT_TRUE(ops == 0 || ops == 3) << "a chunk's operations come as size, save and load together";
    }
    for (u32 id = 1; id <= 21; ++id) EXPECT_EQ(ids.count(id), 1u) << "chunk " << id;
}

// Each owner's payload written from a reset machine loads back unchanged.
// The SPU's registers are halfwords: a word access through the bus is two
// halfword accesses, low then high, for writes and reads alike.
TEST(MachineIoTable, WordAccessesToTheSpuAreTwoHalfwordAccesses) {
    CpuContext ctx;
    bare_machine_reset(&ctx, nullptr);
    mem_write32(0x1F801D84, 0x2345ABCDu);   // reverb output volume left, right
    EXPECT_EQ(mem_read16(0x1F801D84), 0xABCDu);
    EXPECT_EQ(mem_read16(0x1F801D86), 0x2345u) << "the upper halfword reaches the next register";
    mem_write16(0x1F801C00, 0x1111);         // voice 0 volume left, right
    mem_write16(0x1F801C02, 0x2222);
    EXPECT_EQ(mem_read32(0x1F801C00), 0x22221111u);
}

TEST(MachineStateChunks, OwnedPayloadsRoundTrip) {
    CpuContext ctx;
    bare_machine_reset(&ctx, nullptr);
    u32 n = 0;
    const MachineChunk* c = machine_state_chunks(&n);
    for (u32 i = 0; i < n; ++i) {
        if (!c[i].save) continue;
        SCOPED_TRACE(c[i].name);
        const u32 size = c[i].size();
        if (size == 0) continue;   // an empty payload is not written (the mod arenas while unused)
        std::vector<u8> first(size + 1, 0xEE), second(size + 1, 0xEE);
        c[i].save(first.data());
        EXPECT_EQ(first[size], 0xEE) << "the payload stays within its size";
        EXPECT_TRUE(c[i].load(first.data(), size));
        c[i].save(second.data());
        EXPECT_EQ(first, second);
    }
}

// The quick reset gives every device chunk the bytes a full reset gives,
// the MDEC's too, however the guest left them.
TEST(MachineReset, QuickResetLeavesWhatAFullResetLeaves) {
    CpuContext ctx;
    u32 n = 0;
    const MachineChunk* c = machine_state_chunks(&n);
    auto payloads = [&] {
        std::vector<std::vector<u8>> all;
        for (u32 i = 0; i < n; ++i) {
            if (!c[i].save) continue;
            std::vector<u8> bytes(c[i].size());
            c[i].save(bytes.data());
            all.push_back(bytes);
        }
        return all;
    };
    bare_machine_reset(&ctx, nullptr);
    const auto full = payloads();
    for (int round = 0; round < 3; ++round) {
        mem_write32(0x1F801824, 0x80000000u);   // MDEC reset, then a quantiser table half sent
        mem_write32(0x1F801820, 0x40000001u);
        for (int i = 0; i < 8; ++i) mem_write32(0x1F801820, 0x07070707u);
        mem_write32(0x1F801814, 0x08000009u);   // GPU display mode
        bare_machine_reset_quick(&ctx);
        EXPECT_EQ(payloads(), full) << "round " << round;
    }
}

}  // namespace
