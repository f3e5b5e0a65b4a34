/* Device drivers: the console writes to the TTY ring and has no input.
   The CD-ROM drive ("cdrom") and the memory cards ("bu") come with the
   disc boot; until then their rows are present and refuse every open. */
#include "files.h"
#include "services.h"

static s32 tty_read(Fcb* f, void* dst, u32 n) { return 0; }

static s32 tty_write(Fcb* f, const void* src, u32 n) {
    tty_ring_write(src, n);
    return (s32)n;
}

const Device g_tty_device = {"tty", DEVICE_CHARACTER, 0, tty_read, tty_write, 0, 0, 0};

static s32 not_ready(Fcb* f, const char* path, u32 mode) {
    f->error = E_NODEV;
    return -1;
}

const Device g_cdrom_device = {"cdrom", 0, not_ready, 0, 0, 0, 0, 0};
const Device g_card_device = {"bu", 0, not_ready, 0, 0, 0, 0, 0};
