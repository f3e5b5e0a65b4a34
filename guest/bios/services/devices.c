/* The console's device: it writes to the TTY ring and has no input. The
   CD-ROM drive ("cdrom") and the memory cards ("bu") have files of their
   own (cdrom_device.c, card_files.c). */
#include "files.h"
#include "services.h"

static s32 tty_read(Fcb* f, void* dst, u32 n) { return 0; }

static s32 tty_write(Fcb* f, const void* src, u32 n) {
    tty_ring_write(src, n);
    return (s32)n;
}

const Device g_tty_device = {"tty", DEVICE_CHARACTER, 0, tty_read, tty_write, 0, 0, 0};
