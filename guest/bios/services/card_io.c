/* Memory-card sectors over SIO0, and the asynchronous card functions: a
   request waits in the kernel state until the VBlank handler carries it
   out and delivers its event to both card event classes (done, time-out
   when no card answered, error on a bad checksum or end status, new card
   once for a card whose FLAG still says it was never written). */
#include "bios_layout.h"
#include "card.h"
#include "kernel.h"
#include "services.h"

#define CARD_ADDRESS 0x81u
#define FLAG_NEW 0x08u
#define END_GOOD 0x47u
#define CARD_WAIT 0x10000u   /* polls some 600 cycles apart: many frames */

static u32 s_reported_new[2];   /* the slot's new card was reported */
static u32 s_last_chan;
static u32 s_auto_format;
static u32 s_find_mode;

/* Address, command and FLAG, then the two ID bytes; 1 when they came. */
static u32 card_header(u32 command, u8* flag) {
    if (sio_exchange(CARD_ADDRESS, 1) & SIO_FAILED) return 0;
    const u32 f = sio_exchange(command, 1);
    if (f & SIO_FAILED) return 0;
    if (flag) *flag = (u8)f;
    return sio_exchange(0, 1) == 0x5A && sio_exchange(0, 1) == 0x5D;
}

static s32 read_frame(u32 sector, u8* buf, u8* flag) {
    if (!card_header('R', flag)) return CARD_NO_CARD;
    const u8 msb = (u8)(sector >> 8), lsb = (u8)sector;
    const u8 out[6] = {msb, lsb, 0, 0, 0, 0};
    const u8 want[6] = {0x00, 0x00, 0x5C, 0x5D, msb, lsb};
    for (u32 i = 0; i < 6; ++i)
        if (sio_exchange(out[i], 1) != want[i]) return CARD_FAILED;
    u8 sum = msb ^ lsb;
    for (u32 i = 0; i < CARD_SECTOR; ++i) {
        const u32 v = sio_exchange(0, 1);
        if (v & SIO_FAILED) return CARD_FAILED;
        buf[i] = (u8)v;
        sum ^= (u8)v;
    }
    const u32 check = sio_exchange(0, 1);
    const u32 end = sio_exchange(0, 0);
    return check == sum && end == END_GOOD ? CARD_OK : CARD_FAILED;
}

static s32 write_frame(u32 sector, const u8* buf, u8* flag) {
    if (!card_header('W', flag)) return CARD_NO_CARD;
    const u8 msb = (u8)(sector >> 8), lsb = (u8)sector;
    u8 sum = msb ^ lsb;
    if (sio_exchange(msb, 1) & SIO_FAILED || sio_exchange(lsb, 1) & SIO_FAILED) return CARD_FAILED;
    for (u32 i = 0; i < CARD_SECTOR; ++i) {
        sum ^= buf[i];
        if (sio_exchange(buf[i], 1) & SIO_FAILED) return CARD_FAILED;
    }
    if (sio_exchange(sum, 1) & SIO_FAILED || sio_exchange(0, 1) != 0x5C || sio_exchange(0, 1) != 0x5D)
        return CARD_FAILED;
    return sio_exchange(0, 0) == END_GOOD ? CARD_OK : CARD_FAILED;
}

s32 card_transfer(u32 port, u32 command, u32 sector, u8* buf, u8* flag) {
    if (port > 1 || sector >= CARD_SECTORS || !buf) return CARD_FAILED;
    const u32 was_busy = g_kernel.sio_busy;
    g_kernel.sio_busy = 1;
    sio_select(port);
    const s32 r = command == 'W' ? write_frame(sector, buf, flag) : read_frame(sector, buf, flag);
    sio_deselect();
    g_kernel.sio_busy = was_busy;
    return r;
}

static void deliver_card_event(u32 spec) {
    deliver_event(EVCLASS_CARD_HW, spec);
    deliver_event(EVCLASS_CARD_SW, spec);
}

void card_service(void) {
    CardRequest* r = &g_kernel.card;
    const u32 op = r->op, port = r->port;
    u8 frame[CARD_SECTOR];
    u8 flag = 0;
    s32 result;
    if (op == CARD_OP_WRITE) {
        result = card_transfer(port, 'W', r->sector, r->data, &flag);
    } else {
        result = card_transfer(port, 'R', op == CARD_OP_READ ? r->sector : 0, frame, &flag);
        if (result == CARD_OK && op == CARD_OP_READ) bios_memcpy(r->dst, frame, CARD_SECTOR);
        if (result == CARD_OK && op == CARD_OP_LOAD && (frame[0] != 'M' || frame[1] != 'C')) result = CARD_FAILED;
    }
    r->op = 0;
    s_last_chan = port << 4;
    u32 spec = result == CARD_OK ? EVSPEC_CARD_DONE : result == CARD_NO_CARD ? EVSPEC_CARD_TIMEOUT : EVSPEC_CARD_ERROR;
    if (result == CARD_NO_CARD) s_reported_new[port] = 0;
    if (result == CARD_OK && op != CARD_OP_READ && op != CARD_OP_WRITE && (flag & FLAG_NEW) && !s_reported_new[port]) {
        spec = EVSPEC_CARD_NEW;
        s_reported_new[port] = 1;
    }
    deliver_card_event(spec);
}

/* A request for the VBlank handler; the operation word goes last, once
   the rest is in place. */
static u32 request(u32 chan, u32 op, u32 sector, void* dst, const void* src) {
    const u32 port = chan >> 4;
    CardRequest* r = &g_kernel.card;
    if ((chan & 0x0F) || port > 1 || r->op || sector >= CARD_SECTORS) return 0;
    r->port = port;
    r->sector = sector;
    r->dst = dst;
    if (src) bios_memcpy(r->data, src, CARD_SECTOR);
    __asm__ volatile("" ::: "memory");
    r->op = op;
    return 1;
}

u32 card_info(u32 chan) { return request(chan, CARD_OP_INFO, 0, NULL, NULL); }
u32 card_load(u32 chan) { return request(chan, CARD_OP_LOAD, 0, NULL, NULL); }
u32 card_write(u32 chan, u32 sector, const void* src) { return src ? request(chan, CARD_OP_WRITE, sector, NULL, src) : 0; }
u32 card_read(u32 chan, u32 sector, void* dst) { return dst ? request(chan, CARD_OP_READ, sector, dst, NULL) : 0; }

u32 card_init(u32 pad_enable) {
    (void)pad_enable;   /* the pads are read whenever StartPAD asked, cards or not */
    g_kernel.card.op = 0;
    s_reported_new[0] = s_reported_new[1] = 0;
    REG16(SIO_MODE) = 0x000D;   /* 8 bits, baud factor 1 */
    REG16(SIO_BAUD) = 0x0088;
    return 1;
}

u32 card_start(void) {
    g_kernel.cards_started = 1;
    REG32(I_MASK) |= 1u << IRQ_VBLANK;
    sio_element_update();
    return 1;
}

u32 card_stop(void) {
    g_kernel.cards_started = 0;
    sio_element_update();
    return 1;
}

/* The card file system keeps no state between calls: nothing to set up. */
u32 card_bu_init(void) { return 1; }

u32 card_accept_new(void) {
    s_reported_new[0] = s_reported_new[1] = 1;
    return 1;
}

u32 card_last_chan(void) { return s_last_chan; }

/* A slot as 0/1 or as a channel (0x00/0x10): 1 when idle, 2 while a
   request for it waits. */
static u32 slot_port(u32 slot) { return slot >= 0x10 ? 1u : slot & 1u; }

u32 card_status(u32 slot) {
    const CardRequest* r = &g_kernel.card;
    return r->op && r->port == slot_port(slot) ? 2u : 1u;
}

u32 card_wait(u32 slot) {
    for (u32 i = 0; i < CARD_WAIT && card_status(slot) != 1; ++i) idle_while();
    return card_status(slot);
}

/* Kept and answered; the card file functions behave the same either way. */
u32 card_auto(u32 flag) {
    const u32 old = s_auto_format;
    s_auto_format = flag;
    return old;
}

u32 card_find_mode(u32 mode) {
    const u32 old = s_find_mode;
    s_find_mode = mode;
    return old;
}

u32 card_get_find_mode(void) { return s_find_mode; }
