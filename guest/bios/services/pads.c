/* The pad functions (B:12-16, 5B): they name the buffers the VBlank
   handler fills (kernel/sio.c) and put that handler on its chain. */
#include "bios_layout.h"
#include "card.h"
#include "kernel.h"

#define LEGACY_TYPE 0x20000000u

void sio_element_update(void) {
    const u32 want = g_kernel.pads.polling || g_kernel.cards_started;
    if (want && !g_kernel.sio_queued) {
        sys_enq_int_rp(SIO_PRIORITY, &g_sio_element);
        g_kernel.sio_queued = 1;
    } else if (!want && g_kernel.sio_queued) {
        sys_deq_int_rp(SIO_PRIORITY, &g_sio_element);
        g_kernel.sio_queued = 0;
    }
}

static void set_buffer(u32 port, u8* buf, u32 size) {
    PadDriver* d = &g_kernel.pads;
    d->buffer[port] = buf;
    d->size[port] = buf ? size : 0;
    if (buf && size) buf[0] = 0xFF;   /* nothing read yet */
}

u32 pad_init_buffers(u8* buf1, u32 size1, u8* buf2, u32 size2) {
    set_buffer(0, buf1, size1);
    set_buffer(1, buf2, size2);
    g_kernel.pads.legacy_word = NULL;
    REG16(SIO_MODE) = 0x000D;   /* 8 bits, baud factor 1 */
    REG16(SIO_BAUD) = 0x0088;
    return 1;
}

u32 pad_start(void) {
    g_kernel.pads.polling = 1;
    g_kernel.pads.clear_vblank = 1;
    REG32(I_MASK) |= 1u << IRQ_VBLANK;
    sio_element_update();
    return 1;
}

void pad_stop(void) {
    g_kernel.pads.polling = 0;
    sio_element_update();
}

/* The older interface: the pressed buttons of both pads in one word
   (port 1 low, port 2 high), written at every VBlank to dst. */
u32 pad_init_legacy(u32 type, u32* dst) {
    if ((type & ~1u) != LEGACY_TYPE) return 0;
    pad_init_buffers(NULL, 0, NULL, 0);
    g_kernel.pads.legacy_word = dst;
    g_kernel.pads.legacy_value = 0;
    if (dst) *dst = 0;
    return pad_start();
}

u32 pad_read_legacy(void) { return g_kernel.pads.legacy_value; }

u32 pad_change_clear(u32 flag) {
    const u32 old = g_kernel.pads.clear_vblank;
    g_kernel.pads.clear_vblank = flag;
    return old;
}
