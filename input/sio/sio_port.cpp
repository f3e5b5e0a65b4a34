// SIO0 registers, the routing of exchanged bytes to the pad or the card,
// the control register's actions and the port's reset.
#include "input/sio/sio_internal.h"

#include "diag/observers.h"

// STAT starts at 0x0005, ready and idle for sending, and the receive byte at 0xFF, the same value
// an unanswered byte gets.
SioPortState g_sio = {
    .tx = 0, .rx = 0xFF, .stat = SIO_STAT_RESET_VALUE, .mode = 0, .ctrl = 0, .baud = 0,
    .device = SIO_DEV_NONE, .latched_port = 0, .exchange_class = SIO_CLASS_NONE, .exchange_count = 0,
    .sequence = 0, .t = {}, .ack_level_reads = 0, .poll_ack_pending = false, .polls_left = 0,
    .last_ack = {}, .device_acked = false, .tx_count = 0,
};

namespace {

// Offsets from SIO_BASE: address 0x1F80104A gives 0xA, which is CTRL.
enum : u32 { REG_DATA = 0x0, REG_STAT = 0x4, REG_MODE = 0x8, REG_CTRL = 0xA, REG_BAUD = 0xE };
constexpr u32 SIO_BASE = 0x1F801040;

// The byte answers 0xFF: no device takes it.
void no_device(void) { sio_device_answer(0xFF, false); }

// FLAG travels with the record: each slot keeps its own.
void load_card_record(u32 slot) { g_card.cur = g_card.records[slot]; }

// With a card selected, its protocol takes bytes for as long as a transaction is open. Once the
// state is back at 0, any byte but 0x81 releases the card, and 0x01 hands the exchange to the pad.
void route_card_selected(u8 b) {
    if (g_card.cur.state != 0 || b == 0x81) {   // a second 0x81 addresses the same slot
        memcard_protocol_byte(b);
        return;
    }
    g_sio.device = SIO_DEV_NONE;
    // The pad protocol picks its port from latched_port on the first byte, so this has to be set
    // before the call.
    g_sio.latched_port = (g_sio.ctrl & SIO_CTRL_PORT2) ? 1 : 0;
    if (b == 0x01) {
        g_sio.device = SIO_DEV_PAD;
        pad_protocol_byte(b);
    } else {
        no_device();
    }
}

void route_unselected(u8 b) {
    const u32 port = (g_sio.ctrl & SIO_CTRL_PORT2) ? 1 : 0;
    g_sio.latched_port = port;
    if (b == 0x81) {
        // Loading comes before the state is zeroed, because the record brings the slot's FLAG
        // along with its old state.
        load_card_record(port);
        g_card.cur.state = 0;   // a transaction left open on this slot starts over
        g_sio.device = SIO_DEV_CARD;
        g_card.slot = port;
        memcard_protocol_byte(b);
    } else if (b == 0x01) {
        if (g_card.cur.state != 0) {   // park the open card transaction on its slot
            // Saved under the transaction's own slot and not under port, since CTRL bit 13 may
            // have changed since the card was addressed.
            g_card.records[g_card.slot] = g_card.cur;
            g_card.cur.state = 0;
        }
        g_sio.device = SIO_DEV_PAD;
        pad_protocol_byte(b);
    } else {
        load_card_record(port);
        // The state just loaded tells whether something was parked here. A transaction parked on
        // slot 1 goes on only if bit 13 still picks port 1.
        if (g_card.cur.state != 0 && port == g_card.slot) {   // resume a parked transaction
            g_sio.device = SIO_DEV_CARD;
            memcard_protocol_byte(b);
        } else {
            g_card.cur.state = 0;
            no_device();
        }
    }
}

// Select went off: every protocol ends, FLAG stays with its slot.
void deselect(void) {
    // cur is sure to belong to g_card.slot only while the card is selected; at other times its
    // FLAG could land on the wrong slot.
    if (g_sio.device == SIO_DEV_CARD) g_card.records[g_card.slot].flag = g_card.cur.flag;
    g_card.cur.state = 0;
    // Parked transactions end here too, so none carries over into the next select.
    for (CardTransaction& r : g_card.records) {
        r.state = 0;
        r.command = 0;
        r.address = 0;
        r.msb = r.lsb = 0;
        r.index = 0;
        r.checksum = 0;
    }
    pad_protocol_idle();
    g_sio.device = SIO_DEV_NONE;
    sio_clear_timing();
    g_sio.exchange_class = SIO_CLASS_NONE;
    g_sio.exchange_count = 0;
    g_sio.t.busy = false;
    g_sio.stat |= SIO_STAT_TX_READY | SIO_STAT_TX_IDLE;
}

// Leaves the data bytes, the pads' settings and the card FLAGs alone; sio_reset handles those that
// power-on changes.
void port_reset(void) {
    g_sio.stat = SIO_STAT_RESET_VALUE;
    g_sio.mode = g_sio.ctrl = g_sio.baud = 0;
    pad_protocol_idle();
    g_card.cur.state = 0;
    g_card.records[0].state = g_card.records[1].state = 0;
    g_sio.device = SIO_DEV_NONE;
    g_sio.poll_ack_pending = false;
    g_sio.polls_left = 0;
    g_sio.ack_level_reads = 0;
    sio_clear_timing();
    g_sio.exchange_class = SIO_CLASS_NONE;
    g_sio.exchange_count = 0;
    g_sio.t.busy = false;
}

void ctrl_write(u16 v) {
    // The old value is kept because select and TX enable act on their edges, not on their levels.
    const u16 o = g_sio.ctrl;
    g_sio.ctrl = v;
    if (v & SIO_CTRL_ACK) {
        g_sio.stat &= (u16) ~(SIO_STAT_ACK | SIO_STAT_IRQ);
        g_sio.ack_level_reads = 0;
    }
    // This zeroes the CTRL value just stored, while the checks below still compare o with v. After
    // a write of 0x0042 the register holds 0, so a following 0x0002 counts as a new select.
    if (v & SIO_CTRL_RESET) port_reset();
    if (!(o & SIO_CTRL_SELECT) && (v & SIO_CTRL_SELECT)) {
        g_sio.exchange_class = SIO_CLASS_NONE;
        g_sio.exchange_count = 0;
    }
    const SioTiming& t = g_sio.t;
    // Going from 0x1003 to 0x1002 during a transfer drops the byte but keeps the exchange class
    // and count, as select is still on.
    if ((o & SIO_CTRL_TX_ENABLE) && !(v & SIO_CTRL_TX_ENABLE) && (t.in_flight || t.queued || t.ack_pending)) {
        sio_clear_timing();   // the byte in flight never reaches its device
        if (!(v & SIO_CTRL_SELECT)) {
            g_sio.exchange_class = SIO_CLASS_NONE;
            g_sio.exchange_count = 0;
        }
        g_sio.t.busy = false;
        g_sio.stat |= SIO_STAT_TX_READY | SIO_STAT_TX_IDLE;
    }
    if ((o & SIO_CTRL_SELECT) && !(v & SIO_CTRL_SELECT)) deselect();
}

u32 stat_read(void) {
    const u32 v = g_sio.stat;
    // The value was taken before the countdown, so with a count of 2 two reads still show the ACK
    // bit and the third does not.
    if (g_sio.ack_level_reads > 0 && --g_sio.ack_level_reads == 0) g_sio.stat &= (u16)~SIO_STAT_ACK;
    return v;
}

u32 data_read(void) {
    // Only the ready bit is cleared; the byte stays in rx, and a second read returns it again.
    g_sio.stat &= (u16)~SIO_STAT_RX_READY;
    const i32 state = g_card.cur.state;
    if (g_sio.device == SIO_DEV_CARD && state >= 10 && state <= 12)
        trace_card_arm_data_store(g_sio.rx, state, g_card.cur.index, g_card.slot);
    return g_sio.rx;
}

}  // namespace

// Without ack nothing is cleared: an ACK level from an earlier byte stays in STAT, and
// device_acked keeps the false that sio_route_byte set beforehand.
void sio_device_answer(u8 value, bool ack) {
    g_sio.rx = value;
    if (ack) {
        g_sio.stat |= SIO_STAT_ACK;
        g_sio.device_acked = true;
    }
}

void sio_route_byte(u8 b) {
    g_sio.device_acked = false;
    switch (g_sio.device) {
    case SIO_DEV_CARD: route_card_selected(b); break;
    case SIO_DEV_PAD: pad_protocol_byte(b); break;
    default: route_unselected(b); break;
    }
    // Bytes that no device took are counted as well.
    ++g_sio.sequence;
}

u32 sio_register_read(u32 address) {
    sio_tick(0);
    // An address below the base wraps to a large unsigned offset and reads as 0 through the
    // default case.
    switch (address - SIO_BASE) {
    case REG_DATA: return data_read();
    case REG_STAT: return stat_read();
    case REG_MODE: return g_sio.mode;
    case REG_CTRL: return g_sio.ctrl;
    case REG_BAUD: return g_sio.baud;
    default: return 0;
    }
}

void sio_register_write(u32 address, u32 value) {
    switch (address - SIO_BASE) {
    case REG_DATA: sio_data_write((u8)value); break;
    case REG_MODE: g_sio.mode = (u16)value; break;
    case REG_CTRL: ctrl_write((u16)value); break;
    case REG_BAUD: g_sio.baud = (u16)value; break;
    default: break;   // STAT and the rest of the window are read-only or unused
    }
    sio_tick(0);
}

// The running counts sequence, tx_count and g_card.max_state are kept across this reset.
void sio_reset(void) {
    g_sio.tx = 0;
    g_sio.rx = 0xFF;
    port_reset();
    pad_protocol_idle();
    g_pad_proto.port = 0;
    g_pad_connected = 0;
    for (PadPortState& p : g_pads) {
        pad_init_port(&p);
        // pad_init_port does not cover the dial and NeGcon bytes, so they are zeroed by hand.
        p.jog_last = 0;
        p.jog_force = 0;
        p.negcon_i = p.negcon_ii = p.negcon_l = 0;
    }
    // The current FLAG keeps its value; each slot's starts fresh.
    g_card.cur.state = 0;
    for (CardTransaction& r : g_card.records) {
        r = CardTransaction{};
        r.flag = CARD_FLAG_FRESH;
    }
}

u32 sio_get_exchange_count(void) { return g_sio.sequence; }

bool sio_card_transfer_active(void) {
    // The records count too, because a transaction parked for a pad exchange leaves cur.state at 0
    // while it is still unfinished.
    return g_card.cur.state != 0 || g_card.records[0].state != 0 || g_card.records[1].state != 0;
}

// No card hand-off trace ring exists to record line-7 mask changes in.
void sio_trace_irq7_write(u32, u32) {}

u32 sio_get_tx_count(void) { return g_sio.tx_count; }
i32 sio_get_card_max_state(void) { return g_card.max_state; }

void sio_get_freeze_snapshot(u32* poll_ack_pending, i32* polls_left, u16* stat, u16* ctrl, bool* card_active) {
    if (poll_ack_pending) *poll_ack_pending = g_sio.poll_ack_pending ? 1 : 0;
    if (polls_left) *polls_left = g_sio.polls_left;
    if (stat) *stat = g_sio.stat;
    if (ctrl) *ctrl = g_sio.ctrl;
    if (card_active) *card_active = sio_card_transfer_active();
}
