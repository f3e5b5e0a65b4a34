// The card's side of a SIO0 exchange: 0x81 addresses the card, then a
// command ('R' read, 'W' write, 'S' identification) runs through a fixed
// byte sequence. FLAG, answered to the command byte, reads 0x08 until the
// first write on the slot completes. The checksum is MSB ^ LSB ^ the 128
// data bytes; a good write goes to the card file at once.
#include <cstring>

#include "diag/observers.h"
#include "input/cards/memcard.h"
#include "input/sio/sio_internal.h"

CardProtocol g_card = [] {
    CardProtocol c{};
    c.cur.flag = CARD_FLAG_FRESH;
    c.records[0].flag = c.records[1].flag = CARD_FLAG_FRESH;
    return c;
}();

namespace {

enum : u8 { CMD_READ = 'R', CMD_WRITE = 'W', CMD_ID = 'S' };
enum : u8 { END_GOOD = 0x47, END_BAD_CHECKSUM = 0x4E, END_BAD_SECTOR = 0xFF };
constexpr u16 LAST_SECTOR = MEMCARD_SECTORS - 1;

CardTransaction& T = g_card.cur;

// Answer, acknowledged, and move to the next state.
void step(u8 v, i32 next) {
    sio_device_answer(v, true);
    T.state = next;
}
// The last byte of a command: no ACK, back to state 0.
void finish(u8 v) {
    sio_device_answer(v, false);
    T.state = 0;
}

u8 checksum_of(const u8* data) {
    u8 x = T.msb ^ T.lsb;
    for (u32 i = 0; i < MEMCARD_SECTOR_SIZE; ++i) x ^= data[i];
    return x;
}

void start_read(void) {
    if (T.msb > 3) std::memset(T.data, 0xFF, sizeof T.data);   // sector 0x400 or above
    else card_read_sector(g_card.slot, T.address, T.data);
    T.checksum = checksum_of(T.data);
    T.index = 0;
}

// The received checksum byte decides; only a good sector reaches the card.
void finish_write(u8 received) {
    if (T.address > LAST_SECTOR) {
        T.checksum = END_BAD_SECTOR;
    } else if (checksum_of(T.data) != received) {
        T.checksum = END_BAD_CHECKSUM;
    } else if (card_write_sector(g_card.slot, T.address, T.data) == 0) {
        card_save_slot(g_card.slot);   // a failed save keeps the sector for the next one
        T.checksum = END_GOOD;
    } else {
        T.checksum = END_BAD_SECTOR;
    }
}

void summary(void) { trace_card_command_summary(g_card.slot, T.command, T.address, T.checksum, T.index, T.data); }

void card_byte(u8 b) {
    switch (T.state) {
    case 0:
        if (b != 0x81) return finish(0xFF);
        g_card.slot = g_sio.latched_port & 1;
        if (!card_is_present(g_card.slot)) return finish(0xFF);
        return step(0xFF, 1);
    case 1:
        if (b != CMD_READ && b != CMD_WRITE && b != CMD_ID) return finish(0xFF);
        T.command = b;
        return step(T.flag, 2);
    case 2: return step(0x5A, 3);
    case 3: return step(0x5D, T.command == CMD_ID ? 19 : 4);
    case 4:
        T.msb = b;
        return step(0x00, 5);
    case 5:
        T.lsb = b;
        T.address = (u16)(T.msb << 8 | T.lsb);
        T.index = 0;
        if (T.command == CMD_READ) {
            start_read();
            return step(0x00, 6);
        }
        return step(T.msb, 13);
    case 6: return step(0x5C, 7);
    case 7: return step(0x5D, 8);
    case 8: return step(T.msb, 9);
    case 9:
        T.index = 0;
        return step(T.lsb, 10);
    case 10: {
        const u8 v = T.data[T.index & 127];
        ++T.index;
        return step(v, T.index >= (i32)MEMCARD_SECTOR_SIZE ? 11 : 10);
    }
    case 11: return step(T.checksum, 12);
    case 12:
        summary();
        return finish(T.address <= LAST_SECTOR ? END_GOOD : 0xFF);
    case 13:
        T.data[0] = b;
        T.index = 1;
        return step(T.lsb, 14);
    case 14:
        T.data[T.index & 127] = b;
        ++T.index;
        return step(0x00, T.index >= (i32)MEMCARD_SECTOR_SIZE ? 15 : 14);
    case 15:
        finish_write(b);
        return step(0x00, 16);
    case 16: return step(0x5C, 17);
    case 17: return step(0x5D, 18);
    case 18:
        T.flag = 0x00;
        return finish(T.checksum);
    case 19: return step(0x04, 20);
    case 20: return step(0x00, 21);
    case 21: return step(0x00, 22);
    case 22: return finish(0x80);
    default: return finish(0xFF);
    }
}

}  // namespace

void memcard_protocol_byte(u8 b) {
    if (T.state > g_card.max_state) g_card.max_state = T.state;
    card_byte(b);
    g_sio.stat |= SIO_STAT_READY_BITS;
}
