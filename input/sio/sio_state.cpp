// The SIO0 save-state blob. One walk over the layout serves both save and
// load, so the two can never disagree about an offset. A load decodes
// into a copy of the live state, checking every field against its range,
// and commits only when the whole blob passed. Two values other programs
// write load all the same: a reply longer than 8 bytes (the pad protocol
// restarts idle) and a latched port other than 0 or 1 (no port).
//
//   0 TX u8 | 1 RX u8 | 2 STAT u16 | 4 MODE u16 | 6 CTRL u16 | 8 BAUD u16
//  10 pad type[2] u8 | 12 connected bits u8 | 13 pad protocol state u32
//  17 latched port u32 | 21 reply[8] | 29 length u8 | 30 index u8 | 31 command u8
//  32 configuration mode[2] u8 | 34 pending type[2] i16 (none = -1)
//  38 card state u32 | 42 card slot u32 | 46 command u8 | 47 sector u16
//  49 MSB u8 | 50 LSB u8 | 51 data[128] | 179 data index u32
// 183 checksum or end status u8 | 184 FLAG u8
// 185, 328 slot records (143 bytes: state u32, command u8, sector u16, MSB,
//      LSB, data[128], data index u32, checksum u8, FLAG u8)
// 471 selected device u32
// 475 busy | 479 in flight | 483 byte u8 | 484 cycles left i32 | 488 queued
// 492 queued byte u8 | 493 irq snapshot | 497 queued irq snapshot
// 501 ACK pending | 505 ACK cycles left i32 | 509 ACK irq | 513 class
// 517 exchange byte count | 521 poll ACK pending | 525 polls left i32
// 529 ACK level reads i32 (u32 where no type is given)
// 533 last ACK: kind u8, port u8, delay u8, card state u8, sequence u32
// 541 rumble map[2][6] | 553 rumble small[2] | 555 rumble large[2]   (557+)
// 557 JogCon last dial[2] | 559 JogCon force nibble[2]                (561+)
// 561 analog lock[2] | 563 analog restore type[2]                     (565)
#include "input/sio/sio_state.h"

#include <cstring>

#include "input/cards/memcard.h"
#include "input/sio/sio_internal.h"

namespace {

constexpr u32 SIZE_NO_RUMBLE = 541, SIZE_NO_JOGCON = 557, SIZE_NO_LOCK = 561;
constexpr u8 PAD_REPLY_MAX = sizeof(PadProtocol::reply);

struct Snapshot {
    SioPortState sio;
    PadProtocol proto;
    PadPortState pads[2];
    u8 connected;
    CardProtocol card;
    u32 latched;   // as stored: 0, 1, or 0xFFFFFFFF for none
};

struct Codec {
    bool saving;
    u8* out;          // saving
    const u8* in;     // loading
    u32 size;
    u32 pos = 0;
    bool bad = false;

    u32 get(int n) {
        u32 v = 0;
        for (int i = 0; i < n; ++i) v |= (u32)in[pos + i] << (8 * i);
        pos += n;
        return v;
    }
    void put(u32 v, int n) {
        for (int i = 0; i < n; ++i) out[pos + i] = (u8)(v >> (8 * i));
        pos += n;
    }
    // One field of n bytes whose value must lie in lo..hi when loaded.
    u32 field(u32 v, int n, u32 lo, u32 hi) {
        if (saving) {
            put(v, n);
            return v;
        }
        const u32 got = get(n);
        if (got < lo || got > hi) bad = true;
        return got;
    }
    void u8f(u8& v, u32 lo = 0, u32 hi = 0xFF) { v = (u8)field(v, 1, lo, hi); }
    void u16f(u16& v) { v = (u16)field(v, 2, 0, 0xFFFF); }
    void u32f(u32& v, u32 lo = 0, u32 hi = 0xFFFFFFFFu) { v = field(v, 4, lo, hi); }
    void i32f(i32& v, i32 lo, i32 hi) {   // signed range, stored as its bit pattern
        const u32 raw = field((u32)v, 4, 0, 0xFFFFFFFFu);
        if (!saving && ((i32)raw < lo || (i32)raw > hi)) bad = true;
        v = (i32)raw;
    }
    void flag32(bool& v) { v = field(v ? 1 : 0, 4, 0, 1) != 0; }
    void bytes(u8* p, u32 n) {
        if (saving) std::memcpy(out + pos, p, n);
        else std::memcpy(p, in + pos, n);
        pos += n;
    }
};

void walk_header(Codec& c, Snapshot& s) {
    c.u8f(s.sio.tx);
    c.u8f(s.sio.rx);
    c.u16f(s.sio.stat);
    c.u16f(s.sio.mode);
    c.u16f(s.sio.ctrl);
    c.u16f(s.sio.baud);
}

void walk_pads(Codec& c, Snapshot& s) {
    for (PadPortState& p : s.pads) c.u8f(p.type, PAD_DIGITAL, PAD_NEGCON);
    c.u8f(s.connected, 0, 3);
    c.u32f(s.proto.state, PAD_IDLE, PAD_REPLYING);
    // The port a byte reached the router on. States of other programs may
    // hold "none" (all ones) or any other value: anything but 0 or 1 is
    // restored as no port.
    s.latched = c.field(s.latched, 4, 0, 0xFFFFFFFFu);
    c.bytes(s.proto.reply, 8);
    // A reply longer than the 8 bytes held cannot be resumed: the load
    // leaves the protocol idle instead, whatever the index says.
    c.u8f(s.proto.length);
    c.u8f(s.proto.index, 0, s.proto.length <= PAD_REPLY_MAX ? s.proto.length : 0xFF);
    c.u8f(s.proto.command);
    for (PadPortState& p : s.pads) c.u8f(p.config_mode, 0, 1);
    for (PadPortState& p : s.pads) {
        const u32 stored = c.field((u16)(s16)(s8)p.pending_type, 2, 0, 0xFFFF);
        if (!c.saving && stored > PAD_NEGCON && stored != 0xFFFF) c.bad = true;
        p.pending_type = (u8)stored;
    }
}

void walk_card_fields(Codec& c, CardTransaction& t) {
    c.u8f(t.command);
    c.u16f(t.address);
    c.u8f(t.msb);
    c.u8f(t.lsb);
    c.bytes(t.data, sizeof t.data);
}

void walk_record(Codec& c, CardTransaction& t) {
    c.i32f(t.state, 0, CARD_STATE_LAST);
    walk_card_fields(c, t);
    c.i32f(t.index, 0, (i32)MEMCARD_SECTOR_SIZE);
    c.u8f(t.checksum);
    c.u8f(t.flag);
}

void walk_cards(Codec& c, Snapshot& s) {
    c.i32f(s.card.cur.state, 0, CARD_STATE_LAST);
    c.u32f(s.card.slot, 0, 1);
    walk_card_fields(c, s.card.cur);
    c.i32f(s.card.cur.index, 0, (i32)MEMCARD_SECTOR_SIZE);
    c.u8f(s.card.cur.checksum);
    c.u8f(s.card.cur.flag);
    for (CardTransaction& r : s.card.records) walk_record(c, r);
    c.u32f(s.sio.device, SIO_DEV_NONE, SIO_DEV_CARD);
}

void walk_timing(Codec& c, Snapshot& s) {
    SioTiming& t = s.sio.t;
    c.flag32(t.busy);
    c.flag32(t.in_flight);
    c.u8f(t.byte);
    c.i32f(t.cycles_left, 0, SIO_BYTE_CYCLES);
    c.flag32(t.queued);
    c.u8f(t.queued_byte);
    c.flag32(t.irq_snap);
    c.flag32(t.queued_irq_snap);
    c.flag32(t.ack_pending);
    c.i32f(t.ack_cycles_left, 0, SIO_SYNC_ACK_DELAY);
    c.flag32(t.ack_irq);
    c.u32f(s.sio.exchange_class, SIO_CLASS_NONE, SIO_CLASS_OTHER);
    c.u32f(s.sio.exchange_count);
    c.flag32(s.sio.poll_ack_pending);
    c.i32f(s.sio.polls_left, 0, 0x7FFFFFFF);
    c.i32f(s.sio.ack_level_reads, 0, 2);
}

void walk_trailer(Codec& c, Snapshot& s) {
    SioLastAck& a = s.sio.last_ack;
    c.u8f(a.kind, 0, 2);
    c.u8f(a.port, 0, 1);
    c.u8f(a.delay);
    c.u8f(a.card_state, 0, CARD_STATE_LAST);
    c.u32f(a.sequence);
    if (c.size <= SIZE_NO_RUMBLE) return;
    for (PadPortState& p : s.pads) c.bytes(p.rumble_map, 6);
    for (PadPortState& p : s.pads) c.u8f(p.rumble_small);
    for (PadPortState& p : s.pads) c.u8f(p.rumble_large);
    if (c.size <= SIZE_NO_JOGCON) return;
    for (PadPortState& p : s.pads) {
        u8 v = (u8)p.jog_last;
        c.u8f(v);
        p.jog_last = (s8)v;
    }
    for (PadPortState& p : s.pads) c.u8f(p.jog_force, 0, 0x0F);
    if (c.size <= SIZE_NO_LOCK) return;
    for (PadPortState& p : s.pads) c.u8f(p.analog_lock);
    for (PadPortState& p : s.pads) c.u8f(p.restore_type);
}

void walk(Codec& c, Snapshot& s) {
    walk_header(c, s);
    walk_pads(c, s);
    walk_cards(c, s);
    walk_timing(c, s);
    walk_trailer(c, s);
}

Snapshot live(void) {
    Snapshot s;
    s.sio = g_sio;
    s.proto = g_pad_proto;
    s.pads[0] = g_pads[0];
    s.pads[1] = g_pads[1];
    s.connected = g_pad_connected;
    s.card = g_card;
    s.latched = g_sio.latched_port;
    return s;
}

// What older, shorter blobs did not hold.
void fill_missing(Snapshot& s, u32 size) {
    for (PadPortState& p : s.pads) {
        if (size <= SIZE_NO_RUMBLE) {
            static const u8 map[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};   // byte 2 small, byte 3 large
            std::memcpy(p.rumble_map, map, 6);
            p.rumble_small = p.rumble_large = 0;
        }
        if (size <= SIZE_NO_JOGCON) {
            p.jog_last = 0;
            p.jog_force = 0;
        }
        if (size <= SIZE_NO_LOCK) {
            p.analog_lock = 0;
            p.restore_type = p.type == PAD_JOGCON ? PAD_JOGCON : PAD_ANALOG;
        } else {
            p.analog_lock = p.analog_lock ? 1 : 0;
            p.restore_type = p.restore_type == PAD_JOGCON ? PAD_JOGCON : PAD_ANALOG;
        }
    }
}

}  // namespace

u32 sio_state_size(void) { return SIO_STATE_SIZE; }

void sio_state_layout(SioStateLayout* out) {
    if (out) *out = SioStateLayout{{10, 38, 475, 533, SIO_STATE_SIZE}};
}

bool sio_state_size_valid(const u8* data, u32 size) {
    return data && (size == SIO_STATE_SIZE || size == SIZE_NO_LOCK || size == SIZE_NO_JOGCON || size == SIZE_NO_RUMBLE);
}

void sio_state_save(u8* out) {
    if (!out) return;
    Snapshot s = live();
    Codec c{true, out, nullptr, SIO_STATE_SIZE};
    walk(c, s);
}

bool sio_state_load(const u8* data, u32 size) {
    if (!sio_state_size_valid(data, size)) return false;
    Snapshot s = live();
    Codec c{false, nullptr, data, size};
    walk(c, s);
    if (c.bad || c.pos != size) return false;
    fill_missing(s, size);
    if (s.latched <= 1) {
        s.sio.latched_port = s.latched;
        s.proto.port = (i32)s.latched;
    } else {
        s.sio.latched_port = 0;
        s.proto.port = -1;
    }
    if (s.proto.length > PAD_REPLY_MAX) {
        s.proto.state = PAD_IDLE;
        s.proto.length = s.proto.index = s.proto.command = 0;
    }
    s.sio.sequence = s.sio.last_ack.sequence;
    s.sio.device_acked = false;

    g_sio = s.sio;
    g_pad_proto = s.proto;
    g_pads[0] = s.pads[0];
    g_pads[1] = s.pads[1];
    g_pad_connected = s.connected;
    g_card = s.card;
    return true;
}
