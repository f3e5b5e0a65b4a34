// The SIO0 state blob: the round trip in the middle of a transfer, the
// older sizes, and the refusals that leave the port untouched.
#include <gtest/gtest.h>

#include <cstring>

#include "core/time/irq.h"
#include "input/cards/memcard.h"
#include "input/pads/pad.h"
#include "input/sio/sio.h"
#include "input/sio/sio_internal.h"
#include "input/sio/sio_state.h"
#include "tests/input/sio_test_util.h"

namespace {

using Blob = std::vector<u8>;

Blob save(void) {
    Blob b(SIO_STATE_SIZE);
    sio_state_save(b.data());
    return b;
}

void put32(Blob& b, size_t off, u32 v) {
    for (int i = 0; i < 4; ++i) b[off + i] = (u8)(v >> (8 * i));
}

// The host side of the pads, which the blob does not carry.
void host_pads(void) {
    pad_set_buttons(0, 0x7FBE);
    pad_set_sticks(0, 0x10, 0x20, 0x30, 0x40);
}

// What the guest sees from now on, one cycle at a time: every change of
// RX, STAT or interrupt 7 with its cycle.
std::vector<std::string> observe(int cycles) {
    std::vector<std::string> seen;
    u32 last = 0xFFFFFFFFu;
    for (int c = 0; c < cycles; ++c) {
        u16 stat = 0;
        sio_get_freeze_snapshot(nullptr, nullptr, &stat, nullptr, nullptr);
        const u32 now = (u32)stat << 16 | (irq_stat & 0x80) << 8 | (sio_register_read(SIO_DATA) & 0xFF);
        if (now != last) seen.push_back(std::to_string(c) + ":" + std::to_string(now));
        last = now;
        sio_advance_cycles(1);
    }
    return seen;
}

class SioState : public ::testing::Test {
protected:
    void SetUp() override {
        sio_test_reset();
        pad_reset_ports();
        host_pads();
    }
    // A pad exchange stopped with a byte in flight, one queued and an ACK due.
    void mid_transfer(void) {
        sio_register_write(SIO_CTRL, CTRL_EXCHANGE);
        sio_register_write(SIO_DATA, 0x01);
        sio_advance_cycles(1088 + 60);   // ACK of 0x01 due in 110
        sio_register_write(SIO_DATA, 0x42);
        sio_register_write(SIO_DATA, 0x00);
        sio_advance_cycles(40);
    }
};

TEST_F(SioState, LayoutAndSizes) {
    SioStateLayout l;
    sio_state_layout(&l);
    EXPECT_EQ(std::vector<u32>(l.section_end, l.section_end + 5), (std::vector<u32>{10, 38, 475, 533, 565}));
    EXPECT_EQ(sio_state_size(), 565u);
    const Blob b = save();
    for (u32 size : {565u, 561u, 557u, 541u}) EXPECT_TRUE(sio_state_size_valid(b.data(), size)) << size;
    for (u32 size : {564u, 566u, 540u, 0u}) EXPECT_FALSE(sio_state_size_valid(b.data(), size)) << size;
    EXPECT_FALSE(sio_state_size_valid(nullptr, 565));
    sio_state_save(nullptr);
    EXPECT_EQ(b[1], 0xFF) << "RX after reset";
    EXPECT_EQ(b[2] | b[3] << 8, 0x0005) << "STAT after reset";
    EXPECT_EQ(b[184], 0x08) << "FLAG";
}

TEST_F(SioState, RoundTripInTheMiddleOfATransfer) {
    mid_transfer();
    const Blob saved = save();
    const std::vector<std::string> reference = observe(4000);
    const Blob end_reference = save();

    sio_test_reset();   // a reset port, as a state load finds it
    host_pads();
    ASSERT_TRUE(sio_state_load(saved.data(), (u32)saved.size()));
    EXPECT_EQ(save(), saved);
    EXPECT_EQ(observe(4000), reference) << "the transfer completes as without the save";
    EXPECT_EQ(save(), end_reference);
}

TEST_F(SioState, CardTransactionAndPollAckSurviveALoad) {
    const std::string dir = sio_temp_dir("state_card");
    load_memory_cards(dir.c_str(), nullptr);
    sio_register_write(SIO_CTRL, CTRL_EXCHANGE);
    for (u8 b : hex_bytes("81 52 00 00 00 00")) {
        sio_register_write(SIO_DATA, b);
        sio_advance_cycles(1258);
    }
    ASSERT_TRUE(sio_card_transfer_active());
    Blob b = save();
    put32(b, 521, 1);   // a poll-counted ACK, three accesses away
    put32(b, 525, 3);
    sio_test_reset();
    ASSERT_TRUE(sio_state_load(b.data(), (u32)b.size()));
    EXPECT_TRUE(sio_card_transfer_active());
    irq_acknowledge(0);
    sio_register_read(SIO_MODE);
    sio_register_read(SIO_MODE);
    EXPECT_FALSE(irq_stat & 0x80);
    sio_register_read(SIO_MODE);
    EXPECT_TRUE(irq_stat & 0x80) << "raised on the third access";
    // The read goes on where it stopped: 5C 5D MSB LSB, then the data.
    std::string rest;
    for (int i = 0; i < 4; ++i) {
        sio_register_write(SIO_DATA, 0);
        sio_advance_cycles(1088);
        rest += std::to_string(sio_register_read(SIO_DATA)) + " ";
        sio_advance_cycles(170);
    }
    EXPECT_EQ(rest, "92 93 0 0 ");
}

TEST_F(SioState, OlderSizesLoadWithDefaults) {
    pad_set_type(0, PAD_TYPE_JOGCON, 0x80, 0x80, 0x80, 0x80);
    pad_set_type(1, PAD_TYPE_ANALOG, 0x80, 0x80, 0x80, 0x80);
    Blob full = save();
    for (int i = 541; i < 565; ++i) full[i] = 0x3C;   // everything past the oldest layout
    full[559] = full[560] = 0x0C;                    // force nibbles in range

    struct Case {
        u32 size;
        u8 map0, rumble, jog, lock, restore0, restore1;
    };
    const Case cases[] = {
        {541, 0x00, 0x00, 0x00, 0, 2, 1},   // map 00 01 FF FF FF FF, restore type by pad type
        {557, 0x3C, 0x3C, 0x00, 0, 2, 1},
        {561, 0x3C, 0x3C, 0x3C, 0, 2, 1},
        {565, 0x3C, 0x3C, 0x3C, 1, 1, 1},   // lock byte non-zero: on; restore byte not 2: 1
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_TRUE(sio_state_load(full.data(), c.size)) << c.size;
        const Blob b = save();
        EXPECT_EQ(b[541], c.map0) << c.size;
        if (c.size == 541) {
            EXPECT_EQ(Blob(b.begin() + 541, b.begin() + 553), (Blob{0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}));
        }
        EXPECT_EQ(b[553], c.rumble) << c.size;
        EXPECT_EQ(b[556], c.rumble) << c.size;
        EXPECT_EQ(b[557], c.jog) << c.size;
        EXPECT_EQ(b[561], c.lock) << c.size;
        EXPECT_EQ(b[562], c.lock) << c.size;
        EXPECT_EQ(b[563], c.restore0) << c.size;
        EXPECT_EQ(b[564], c.restore1) << c.size;
    }
}

TEST_F(SioState, OutOfRangeValuesRefuseTheWholeBlob) {
    mid_transfer();
    const Blob good = save();
    struct Bad {
        const char* what;
        size_t offset;
        std::vector<u8> bytes;
    };
    const Bad cases[] = {
        {"pad type 4", 10, {4}},
        {"connected bits", 12, {4}},
        {"pad protocol state 3", 13, {3, 0, 0, 0}},
        {"reply index past the length", 30, {9}},
        {"configuration mode 2", 33, {2}},
        {"pending type 4", 34, {4, 0}},
        {"pending type 0x00FF", 36, {0xFF, 0}},
        {"card state 23", 38, {23, 0, 0, 0}},
        {"card state negative", 38, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"card slot 2", 42, {2, 0, 0, 0}},
        {"data index 129", 179, {129, 0, 0, 0}},
        {"slot record 0 state", 185, {23, 0, 0, 0}},
        {"slot record 0 data index", 185 + 137, {200, 0, 0, 0}},
        {"slot record 1 state", 328, {0, 1, 0, 0}},
        {"selected device 3", 471, {3, 0, 0, 0}},
        {"busy 2", 475, {2, 0, 0, 0}},
        {"in flight 2", 479, {2, 0, 0, 0}},
        {"cycles left 1089", 484, {0x41, 0x04, 0, 0}},
        {"cycles left negative", 484, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"queued 2", 488, {2, 0, 0, 0}},
        {"snapshot 2", 493, {2, 0, 0, 0}},
        {"ACK pending 2", 501, {2, 0, 0, 0}},
        {"ACK cycles 1259", 505, {0xEB, 0x04, 0, 0}},
        {"ACK interrupt 2", 509, {2, 0, 0, 0}},
        {"exchange class 4", 513, {4, 0, 0, 0}},
        {"poll ACK 2", 521, {2, 0, 0, 0}},
        {"polls left negative", 525, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"ACK level reads 3", 529, {3, 0, 0, 0}},
        {"last ACK kind 3", 533, {3}},
        {"last ACK port 2", 534, {2}},
        {"last ACK card state 23", 536, {23}},
        {"JogCon force 0x10", 559, {0x10}},
    };
    for (const Bad& c : cases) {
        Blob b = good;
        std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + c.offset);
        EXPECT_FALSE(sio_state_load(b.data(), (u32)b.size())) << c.what;
        EXPECT_EQ(save(), good) << c.what << ": the port changed";
    }
    EXPECT_FALSE(sio_state_load(good.data(), 564));
    EXPECT_FALSE(sio_state_load(nullptr, 565));
    EXPECT_EQ(save(), good);

    // "No port" is a value older states may hold.
    Blob none = good;
    put32(none, 17, 0xFFFFFFFFu);
    EXPECT_TRUE(sio_state_load(none.data(), (u32)none.size()));
}

// Blobs of other programs may hold a reply longer than the 8 bytes kept, or
// a latched port of their own numbering: they load, with the pad protocol
// idle or without a port, and the next poll is answered as usual.
TEST_F(SioState, ForeignReplyLengthAndPortLoadWithThePadIdle) {
    struct Case {
        const char* what;
        u8 length, index;
        u32 latched;
        bool idle;
        int port;
    } cases[] = {
        {"reply length 9", 9, 9, 0, true, 0},
        {"reply length 255, index past it", 255, 200, 1, true, 1},
        {"latched port 2", 2, 1, 2, false, -1},
        {"latched port 0x80000000", 2, 0, 0x80000000u, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        mid_transfer();
        Blob b = save();
        put32(b, 13, PAD_REPLYING);
        put32(b, 17, c.latched);
        b[29] = c.length;
        b[30] = c.index;
        b[31] = 0x42;
        sio_test_reset();
        host_pads();
        ASSERT_TRUE(sio_state_load(b.data(), (u32)b.size()));
        EXPECT_EQ(g_pad_proto.port, c.port);
        if (c.idle) {
            EXPECT_EQ(g_pad_proto.state, (u32)PAD_IDLE);
            EXPECT_EQ(g_pad_proto.length, 0);
            EXPECT_EQ(g_pad_proto.index, 0);
            EXPECT_EQ(g_pad_proto.command, 0);
        } else {
            EXPECT_EQ(g_pad_proto.state, (u32)PAD_REPLYING);
            EXPECT_EQ(g_pad_proto.length, c.length);
        }
        sio_advance_cycles(20000);   // the transfer in flight ends
        sio_register_write(SIO_CTRL, 0);
        EXPECT_EQ(sio_exchange(0, "01 42 00 00 00"), "FF+ 41+ 5A+ BE+ 7F") << "the next poll";
    }
}

}  // namespace
