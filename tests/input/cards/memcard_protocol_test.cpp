// The memory-card protocol byte by byte: read, write, identification,
// FLAG, bad checksums and sector numbers, and what reaches the card.
#include <gtest/gtest.h>

#include <cstdio>

#include "input/cards/memcard.h"
#include "input/pads/pad.h"
#include "input/sio/sio.h"
#include "tests/input/sio_test_util.h"

namespace {

// Two hex digits and the terminating NUL need three of the four bytes.
std::string hex(u8 v) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", v);
    return b;
}

struct Sector {
    u8 data[128];
    // Folds both address bytes and then the 128 data bytes into one XOR. For address 0x3FF the
    // address part alone is 03 ^ FF = FC.
    u8 checksum(u16 address) const {
        u8 x = (u8)(address >> 8) ^ (u8)address;
        for (u8 b : data) x ^= b;
        return x;
    }
};

// Bytes step by 3 and wrap at 256. As 3 shares no factor with 256, all 128 bytes differ, so a
// shifted or swapped byte shows up in a comparison.
Sector pattern(u8 seed) {
    Sector s;
    for (int i = 0; i < 128; ++i) s.data[i] = (u8)(seed + i * 3);
    return s;
}

// Ten header bytes plus 130 filler bytes make 140, one for each answer in read_answers: 10 before
// the data, 128 data, the checksum and the end byte.
std::vector<u8> read_command(u16 address) {
    std::vector<u8> b = {0x81, 0x52, 0x00, 0x00, (u8)(address >> 8), (u8)address, 0, 0, 0, 0};
    b.resize(b.size() + 128 + 2, 0x00);
    return b;
}

// Each answer but the last carries a "+"; the end byte closes the command and has none.
std::string read_answers(u8 flag, u16 address, const u8* data, u8 checksum, u8 end) {
    std::string s = "FF+ " + hex(flag) + "+ 5A+ 5D+ 00+ 00+ 5C+ 5D+ " + hex((u8)(address >> 8)) + "+ " + hex((u8)address) + "+";
    for (int i = 0; i < 128; ++i) s += " " + hex(data[i]) + "+";
    return s + " " + hex(checksum) + "+ " + hex(end);
}

// 6 + 128 + 4 = 138 bytes, the same count as in write_answers.
std::vector<u8> write_command(u16 address, const Sector& s, u8 checksum) {
    std::vector<u8> b = {0x81, 0x57, 0x00, 0x00, (u8)(address >> 8), (u8)address};
    b.insert(b.end(), s.data, s.data + 128);
    b.insert(b.end(), {checksum, 0x00, 0x00, 0x00});
    return b;
}

// The address echo lags one byte: the high half answers the low address byte, and the low half
// answers the first data byte. That leaves 127 zeros for the other data bytes, hence the loop from
// 1; the next 00 answers the checksum.
std::string write_answers(u8 flag, u16 address, u8 end) {
    std::string s = "FF+ " + hex(flag) + "+ 5A+ 5D+ 00+ " + hex((u8)(address >> 8)) + "+ " + hex((u8)address) + "+";
    for (int i = 1; i < 128; ++i) s += " 00+";
    return s + " 00+ 5C+ 5D+ " + hex(end);
}

class CardProtocol : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        sio_test_reset();
        dir = sio_temp_dir("card_protocol");
        load_memory_cards(dir.c_str(), nullptr);
        ASSERT_TRUE(card_is_present(0) && card_is_present(1));
    }
    // File numbers start at 1 while slots start at 0, so slot 0 is stored in card1.mcd.
    std::string file(int n) { return dir + "/card" + std::to_string(n) + ".mcd"; }
};

TEST_F(CardProtocol, ReadAnswersTheSectorWithItsChecksum) {
    u8 sector0[128];
    ASSERT_EQ(card_read_sector(0, 0, sector0), 0);
    u8 checksum = 0;
    for (u8 b : sector0) checksum ^= b;   // "MC", zeros, then their XOR: 0
    EXPECT_EQ(checksum, 0);
    // Address 0 adds nothing to the checksum, so the XOR of the data alone is the expected byte.
    EXPECT_EQ(sio_exchange(0, read_command(0)), read_answers(0x08, 0, sector0, checksum, 0x47));
    // Each answer takes four characters with its space, so 40 characters cover the ten answers up
    // to the address echo.
    EXPECT_EQ(sio_exchange(0, read_command(0x155)).substr(0, 40), "FF+ 08+ 5A+ 5D+ 00+ 00+ 5C+ 5D+ 01+ 55+ ");
    EXPECT_EQ(sio_get_card_max_state(), 12);
    EXPECT_FALSE(sio_card_transfer_active());
}

TEST_F(CardProtocol, WriteStoresTheSectorAndClearsFlagOnItsSlotOnly) {
    const Sector s = pattern(0x40);
    // The highest sector that is accepted; 0x400 is already refused in the tests below.
    const u16 addr = 0x3FF;
    // FLAG is answered before the data arrives, so this first write still shows 08; the read
    // further down sees 00.
    EXPECT_EQ(sio_exchange(0, write_command(addr, s, s.checksum(addr))), write_answers(0x08, addr, 0x47));
    u8 got[128];
    ASSERT_EQ(card_read_sector(0, addr, got), 0);
    EXPECT_EQ(std::vector<u8>(got, got + 128), std::vector<u8>(s.data, s.data + 128));
    EXPECT_FALSE(card_is_dirty(0)) << "saved at once";
    const std::vector<u8> disk = read_file_bytes(file(1));
    ASSERT_EQ(disk.size(), MEMCARD_SIZE);
    EXPECT_EQ(std::vector<u8>(disk.begin() + addr * 128, disk.begin() + addr * 128 + 128), std::vector<u8>(s.data, s.data + 128));

    EXPECT_EQ(sio_exchange(0, read_command(addr)), read_answers(0x00, addr, s.data, s.checksum(addr), 0x47));
    EXPECT_EQ(sio_exchange(1, "81 53"), "FF+ 08+") << "the other slot keeps its own FLAG";
    EXPECT_EQ(sio_exchange(0, "81 53"), "FF+ 00+");
}

TEST_F(CardProtocol, BadWritesLeaveCardAndFileAlone) {
    const std::vector<u8> before = read_file_bytes(file(1));
    const Sector s = pattern(0x11);
    // Flipping one bit guarantees a mismatch. The exchange still runs to full length and only the
    // end byte, 4E instead of 47, reports it.
    EXPECT_EQ(sio_exchange(0, write_command(0x20, s, s.checksum(0x20) ^ 1)), write_answers(0x08, 0x20, 0x4E))
        << "bad checksum";
    EXPECT_EQ(sio_exchange(0, write_command(0x400, s, s.checksum(0x400))), write_answers(0x00, 0x400, 0xFF))
        << "sector out of range; FLAG went to 0 with the first write command";
    EXPECT_EQ(sio_exchange(0, write_command(0xFF00, s, s.checksum(0xFF00) ^ 1)), write_answers(0x00, 0xFF00, 0xFF))
        << "out of range wins over a bad checksum";
    EXPECT_EQ(read_file_bytes(file(1)), before);
    EXPECT_FALSE(card_is_dirty(0));
}

TEST_F(CardProtocol, ReadOutOfRangeGivesFFBytes) {
    u8 ff[128];
    std::fill(ff, ff + 128, 0xFF);
    // An even number of FF bytes XORs to 0, so the checksum is just the address part, 04 ^ 00 =
    // 04.
    EXPECT_EQ(sio_exchange(0, read_command(0x400)), read_answers(0x08, 0x400, ff, 0x04, 0xFF));
}

TEST_F(CardProtocol, IdentificationAndRefusals) {
    EXPECT_EQ(sio_exchange(0, "81 53 00 00 00 00 00 00"), "FF+ 08+ 5A+ 5D+ 04+ 00+ 00+ 80");
    EXPECT_EQ(sio_exchange(0, "81 58 00 00"), "FF+ FF FF FF") << "unknown command";
    EXPECT_EQ(sio_exchange(0, "81 53 00 00 00 00 00 00 00"), "FF+ 08+ 5A+ 5D+ 04+ 00+ 00+ 80 FF")
        << "a byte after the command's end finds no device";

    MemcardSettings only_first;
    // Index 1 is the second slot; slot 0 keeps its default and still answers after the reload.
    only_first.enabled[1] = false;
    load_memory_cards(dir.c_str(), &only_first);
    EXPECT_EQ(sio_exchange(1, "81 52 00"), "FF FF FF") << "no card in slot 2";
    EXPECT_EQ(sio_exchange(0, "81 53 00"), "FF+ 08+ 5A+");
}

TEST_F(CardProtocol, DeselectMidReadStartsOver) {
    // Seven bytes stop the read before the address echo. The next exchange must begin again at FF
    // and FLAG, not continue with 5D.
    EXPECT_EQ(sio_exchange(0, "81 52 00 00 00 00 00"), "FF+ 08+ 5A+ 5D+ 00+ 00+ 5C+");
    EXPECT_FALSE(sio_card_transfer_active());
    EXPECT_EQ(sio_exchange(0, "81 53 00 00"), "FF+ 08+ 5A+ 5D+");
}

TEST_F(CardProtocol, PadAndCardShareThePort) {
    pad_reset_ports();
    EXPECT_EQ(sio_exchange(0, "01 42 00 00 00"), "FF+ 41+ 5A+ FF+ FF");
    EXPECT_EQ(sio_exchange(0, "81 53 00"), "FF+ 08+ 5A+");
    // In one select period a card exchange handed to the pad by 0x01.
    EXPECT_EQ(sio_exchange(0, "81 53 00 00 04 00 00 80 01 42 00 00 00"), "FF+ 08+ 5A+ 5D+ 04+ 00+ 00+ 80 FF+ 41+ 5A+ FF+ FF");
}

}  // namespace
