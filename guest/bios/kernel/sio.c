/* SIO0 at VBlank: the byte exchange the pad and card drivers share, the
   pads read into the buffers InitPAD and PAD_init named, and the waiting
   memory-card request carried out. Both ports are read each VBlank; the
   port stays with whichever transfer holds it, so a card transfer running
   outside the handler makes the pads wait a frame. */
#include "card.h"
#include "kernel.h"

#define STAT_RX_READY 0x0002u
#define STAT_ACK 0x0080u
#define CTRL_TX_ENABLE 0x0001u
#define CTRL_SELECT 0x0002u
#define CTRL_ACK_RESET 0x0010u
#define CTRL_PORT2 0x2000u

/* A byte takes 1,088 cycles and its acknowledge 170 more; the limits (in
   polls some 50 cycles apart) are far beyond both. */
#define RX_WAIT 0x1000u
#define ACK_WAIT 0x40u

u32 sio_exchange(u32 out, u32 want_ack) {
    REG8(SIO_DATA) = (u8)out;
    u32 i = 0;
    while (!(REG16(SIO_STAT) & STAT_RX_READY)) {
        if (++i == RX_WAIT) return SIO_NO_ANSWER;
        idle_moment();
    }
    const u32 in = REG8(SIO_DATA);
    if (!want_ack) return in;
    for (i = 0; i < ACK_WAIT; ++i) {
        if (REG16(SIO_STAT) & STAT_ACK) return in;
        idle_moment();
    }
    return in | SIO_NO_ACK;
}

void sio_select(u32 port) {
    REG16(SIO_CTRL) = (u16)(CTRL_TX_ENABLE | CTRL_SELECT | CTRL_ACK_RESET | (port ? CTRL_PORT2 : 0));
}

void sio_deselect(void) { REG16(SIO_CTRL) = 0; }

#define PAD_FRAME 34u   /* status, ID and up to 32 data bytes */

/* One poll of a pad: the frame's status (0 with a pad, 0xFF without), ID
   and data; the number of data bytes, or -1 when no pad answered. */
static s32 pad_poll(u32 port, u8* frame) {
    sio_select(port);
    s32 count = -1;
    if (!(sio_exchange(0x01, 1) & SIO_FAILED)) {
        const u32 id = sio_exchange(0x42, 1);
        const u32 mark = id & SIO_FAILED ? 0 : sio_exchange(0x00, 1);
        if (mark == 0x5A) {
            u32 n = (id & 0x0F) * 2u;
            if (n == 0) n = 32;
            frame[1] = (u8)id;
            count = 0;
            for (u32 i = 0; i < n; ++i) {
                const u32 v = sio_exchange(0x00, i + 1 < n);
                if (v & SIO_TIMED_OUT) {
                    count = -1;
                    break;
                }
                frame[2 + i] = (u8)v;
                count = (s32)(i + 1);
                if (v & SIO_NO_ACK) break;   /* the pad ended its answer early */
            }
        }
    }
    sio_deselect();
    frame[0] = count < 0 ? 0xFF : 0x00;
    return count;
}

static void pads_poll(void) {
    PadDriver* d = &g_kernel.pads;
    u32 legacy = 0;
    for (u32 port = 0; port < 2; ++port) {
        u8 frame[PAD_FRAME];
        const s32 n = pad_poll(port, frame);
        u8* buf = d->buffer[port];
        if (buf && d->size[port]) {
            if (n < 0) {
                /* No device: status FF and every button released; the ID
                   byte keeps what it held. */
                buf[0] = 0xFF;
                for (u32 i = 2; i < 4 && i < d->size[port]; ++i) buf[i] = 0xFF;
            } else {
                u32 bytes = 2u + (u32)n;
                if (bytes > d->size[port]) bytes = d->size[port];
                for (u32 i = 0; i < bytes; ++i) buf[i] = frame[i];
            }
        }
        if (n >= 2) legacy |= (~(frame[2] | (u32)frame[3] << 8) & 0xFFFFu) << (16 * port);
    }
    d->legacy_value = legacy;
    if (d->legacy_word) *d->legacy_word = legacy;
}

static u32 sio_vblank_interrupt(void) {
    if (!(g_kernel.walk_lines & (1u << IRQ_VBLANK))) return 0;
    if (!g_kernel.sio_busy) {
        if (g_kernel.pads.polling) pads_poll();
        if (g_kernel.cards_started && g_kernel.card.op) card_service();
    }
    if (g_kernel.pads.clear_vblank) REG32(I_STAT) = ~(1u << IRQ_VBLANK);
    return 0;
}

Excb g_sio_element = {0, 0, sio_vblank_interrupt, 0};
