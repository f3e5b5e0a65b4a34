// SIO0 transfer timing: a DATA write starts a 1,088-cycle exchange (or
// waits in the one-byte queue), the device answers at its end, and its
// ACK follows 170 cycles later, raising interrupt 7 when enabled. The
// synchronous pad mode (PSX_SIO_PAD_SYNC_RX=1) answers pad bytes at once.
#include "input/sio/sio_internal.h"

#include "core/time/irq.h"
#include "diag/trace.h"
#include "platform/switches.h"

namespace {

constexpr s16 TRACE_ENQ = 9, TRACE_IRQ = 10;   // device event kinds

bool sync_mode(void) { return runtime_switches.sio_pad_sync_rx; }

// complete_transfer and ack_event ask this before dropping busy: sio_advance_cycles ignores a port
// that isn't busy, so a byte or ACK still waiting would never finish.
bool nothing_pending(void) {
    const SioTiming& t = g_sio.t;
    return !t.in_flight && !t.queued && !t.ack_pending;
}

void start_byte(u8 b, bool irq_snap) {
    SioTiming& t = g_sio.t;
    t.in_flight = true;
    t.byte = b;
    t.cycles_left = SIO_BYTE_CYCLES;
    t.irq_snap = irq_snap;
}

void timed_write(u8 b) {
    // Only the first byte of an exchange picks its class, so a later 0x01 or 0x81 is plain data
    // and leaves it alone.
    if (g_sio.exchange_count == 0)
        g_sio.exchange_class = b == 0x81 ? SIO_CLASS_CARD : b == 0x01 ? SIO_CLASS_PAD : SIO_CLASS_OTHER;
    ++g_sio.exchange_count;
    SioTiming& t = g_sio.t;
    // The interrupt enable is sampled at the write and travels with the byte, through the queue if
    // need be.
    const bool snap = (g_sio.ctrl & SIO_CTRL_ACK_IRQ) != 0;
    if (t.in_flight) {
        if (t.queued) return;   // the queue holds one byte: a third is lost
        t.queued = true;
        t.queued_byte = b;
        t.queued_irq_snap = snap;
        g_sio.stat &= (u16)~SIO_STAT_TX_IDLE;
        return;
    }
    start_byte(b, snap);
    g_sio.stat &= (u16) ~(SIO_STAT_TX_READY | SIO_STAT_TX_IDLE);
    t.busy = true;
}

// Called after sio_route_byte, so the card state is the one the byte led to. The record goes into
// the save state, and a load takes the port's sequence back from it.
void fill_last_ack(u8 kind) {
    g_sio.last_ack = {kind, (u8)g_sio.latched_port, (u8)SIO_ACK_DELAY, (u8)g_card.cur.state, g_sio.sequence};
}

// The pad answers within the write; its ACK still comes after a whole
// byte's time when the guest wants the interrupt.
void sync_write(u8 b) {
    // Drops any byte in flight, queued byte or waiting ACK; busy survives the call and is cleared
    // separately below.
    sio_clear_timing();
    g_sio.exchange_class = SIO_CLASS_PAD;
    ++g_sio.exchange_count;
    g_sio.t.busy = false;
    sio_route_byte(b);
    if (g_sio.device_acked && (g_sio.ctrl & SIO_CTRL_ACK_IRQ)) {
        g_sio.stat &= (u16) ~(SIO_STAT_TX_READY | SIO_STAT_TX_IDLE | SIO_STAT_ACK);
        SioTiming& t = g_sio.t;
        t.ack_pending = true;
        t.ack_cycles_left = SIO_SYNC_ACK_DELAY;
        t.ack_irq = true;
        t.busy = true;
        fill_last_ack(2);
        trace_device_event_value(TRACE_ENQ, IRQ_SIO0, SIO_SYNC_ACK_DELAY);
    } else {
        g_sio.stat |= SIO_STAT_TX_READY | SIO_STAT_TX_IDLE;
    }
}

void complete_transfer(void) {
    SioTiming& t = g_sio.t;
    sio_route_byte(t.byte);
    t.in_flight = false;
    fill_last_ack(g_sio.device == SIO_DEV_CARD ? 1 : 2);
    if (g_sio.device_acked) {
        t.ack_pending = true;
        t.ack_cycles_left = SIO_ACK_DELAY;
        // Must be copied before the queued byte starts, since start_byte overwrites irq_snap with
        // that byte's own.
        t.ack_irq = t.irq_snap;
    }
    g_sio.stat = (u16)((g_sio.stat & ~SIO_STAT_ACK) | SIO_STAT_READY_BITS);
    if (t.queued) {
        start_byte(t.queued_byte, t.queued_irq_snap);
        t.queued = false;
    }
    if (nothing_pending()) t.busy = false;
}

void ack_event(void) {
    SioTiming& t = g_sio.t;
    t.ack_pending = false;
    g_sio.stat |= SIO_STAT_ACK;
    g_sio.ack_level_reads = 2;
    // Enabling the interrupt between the write and the ACK is enough to raise it, even if it was
    // off when the byte was written.
    const bool raise = t.ack_irq || (g_sio.ctrl & SIO_CTRL_ACK_IRQ);
    t.ack_irq = false;
    if (!raise) return;
    sio_raise_irq7();
    if (nothing_pending()) t.busy = false;
}

}  // namespace

void sio_raise_irq7(void) {
    g_sio.stat |= SIO_STAT_IRQ;
    irq_raise(IRQ_SIO0, 0);
    trace_device_event_value(TRACE_IRQ, IRQ_SIO0, 0);
}

void sio_clear_timing(void) {
    SioTiming& t = g_sio.t;
    const bool busy = t.busy;
    t = SioTiming{};
    t.busy = busy;   // callers decide about busy
}

void sio_data_write(u8 b) {
    // The byte is latched and counted even while transmission is disabled; only the transfer is
    // skipped.
    g_sio.tx = b;
    ++g_sio.tx_count;
    if (!(g_sio.ctrl & SIO_CTRL_TX_ENABLE)) return;
    const bool sync = sync_mode();
    const bool pad_byte = b == 0x01 || g_sio.device == SIO_DEV_PAD || g_sio.exchange_class == SIO_CLASS_PAD;
    if (sync && g_sio.device != SIO_DEV_CARD && pad_byte)
        sync_write(b);
    else
        timed_write(b);
}

// Events due at the same cycle: the transfer completes before the ACK.
void sio_run_timing(s64 n) {
    SioTiming& t = g_sio.t;
    for (;;) {
        // Counters already at zero, which a loaded state may hold, fire before any time is spent,
        // even when n is 0.
        if (t.in_flight && t.cycles_left <= 0) {
            complete_transfer();
            continue;
        }
        if (t.ack_pending && t.ack_cycles_left <= 0) {
            ack_event();
            continue;
        }
        if (n <= 0) return;
        // Each pass moves to the nearest event. With 1,088 left, a byte queued, an acknowledging
        // device and n = 1,300: the transfer ends after 1,088, the ACK fires 170 later, and the
        // last 42 leave the queued byte at 1,088 - 170 - 42 = 876.
        bool transfer_ends = t.in_flight && t.cycles_left <= n;
        s64 step = transfer_ends ? t.cycles_left : n;
        bool ack_fires = false;
        if (t.ack_pending && (t.ack_cycles_left < step || (t.ack_cycles_left == step && !transfer_ends))) {
            ack_fires = true;
            transfer_ends = false;
            step = t.ack_cycles_left;
        }
        // The step never exceeds a running counter, so neither goes below zero.
        if (t.in_flight) t.cycles_left -= (i32)step;
        if (t.ack_pending) t.ack_cycles_left -= (i32)step;
        n -= step;
        if (transfer_ends) complete_transfer();
        else if (ack_fires) ack_event();
        else return;
    }
}

void sio_advance_cycles(u32 cycles) {
    if (cycles && g_sio.t.busy) sio_run_timing(cycles);
}

void sio_tick(u32 cycles) {
    sio_advance_cycles(cycles);
    if (!g_sio.poll_ack_pending || g_sio.polls_left <= 0) return;
    // Counts calls, not cycles: an I_STAT read calls sio_tick(0) and uses up one poll. The clock's
    // device table steps sio_advance_cycles instead, which uses none.
    if (--g_sio.polls_left > 0) return;
    g_sio.stat |= SIO_STAT_TX_READY | SIO_STAT_TX_IDLE | SIO_STAT_ACK;
    g_sio.poll_ack_pending = false;
    g_sio.ack_level_reads = 2;
    sio_raise_irq7();
}

// 0xFFFFFFFF means no event. Counters at zero are passed over, so the result is never 0; with an
// ACK 170 away and a transfer 1,088 away it is 170.
u32 sio_cycles_to_next_event(u32 irq_mask) {
    if (!(irq_mask & (1u << IRQ_SIO0))) return 0xFFFFFFFFu;
    u32 next = (g_sio.poll_ack_pending && g_sio.polls_left > 0) ? (u32)g_sio.polls_left : 0xFFFFFFFFu;
    const SioTiming& t = g_sio.t;
    if (!t.busy) return next;
    if (t.ack_pending && t.ack_cycles_left > 0 && (u32)t.ack_cycles_left < next) next = (u32)t.ack_cycles_left;
    if (t.in_flight && t.cycles_left > 0 && (u32)t.cycles_left < next) next = (u32)t.cycles_left;
    return next;
}

