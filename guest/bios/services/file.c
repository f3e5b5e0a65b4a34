/* File functions (A:00-09, B:32-3B) over the device and file tables. */
#include "bios_layout.h"
#include "files.h"
#include "services.h"

/* Routes file calls to device drivers through two fixed tables, one of devices and one of open
   files. Opening splits a path such as "cdrom:NAME" at the colon, finds the device and claims a
   file slot whose index becomes the descriptor; later calls turn the descriptor back into its slot
   and call the driver through it. install_devices must run first, since it fills both tables.
   Failures return -1 and leave their code in s_last_error, which successful calls do not clear. */
static Device s_devices[DEVICE_COUNT];
static Fcb s_files[FILE_COUNT];
static u32 s_last_error;

static s32 fail(Fcb* f, u32 error) {
    s_last_error = error;
    if (f) f->error = error;
    return -1;
}

static Fcb* file_of(s32 fd) {
    /* The unsigned cast turns a negative descriptor into a huge number, so one comparison rejects
       both ends of the range. */
    if ((u32)fd >= FILE_COUNT || !(s_files[fd].status & FCB_OPEN)) {
        s_last_error = E_BADF;
        return NULL;
    }
    return &s_files[fd];
}

/* The device a path names, its unit, and the rest of the path. */
static const Device* device_of(const char* name, u32* unit, const char** rest) {
    u32 colon = 0;
    while (name[colon] && name[colon] != ':') ++colon;
    if (name[colon] != ':') return NULL;
    *rest = name + colon + 1;
    for (u32 d = 0; d < DEVICE_COUNT; ++d) {
        const Device* dev = &s_devices[d];
        if (!dev->name) continue;
        const u32 n = bios_strlen(dev->name);
        if (n > colon || bios_strncmp(name, dev->name, n) != 0) continue;
        u32 u = 0, i = n;
        for (; i < colon && name[i] >= '0' && name[i] <= '9'; ++i) u = u * 10 + (u32)(name[i] - '0');
        /* Only digits may stand between device name and colon: "bu10:" gives unit 10, while "bux:"
           stops at the x and matches nothing. */
        if (i != colon) continue;
        *unit = u;
        return dev;
    }
    return NULL;
}

void install_devices(u32 tty_flag) {
    (void)tty_flag;   /* one console only: the TTY ring */
    bios_memset(s_devices, 0, sizeof s_devices);
    /* Drops files still open without calling their drivers' close. */
    bios_memset(s_files, 0, sizeof s_files);
    s_devices[0] = g_tty_device;
    s_devices[1] = g_cdrom_device;
    s_devices[2] = g_card_device;
    REG32(TT_FCB) = (u32)s_files;
    REG32(TT_FCB + 4) = sizeof s_files;
    REG32(TT_DCB) = (u32)s_devices;
    REG32(TT_DCB + 4) = sizeof s_devices;
    /* The device table must be filled by now, and these two opens must come first: file_open hands
       out the lowest free slot, which makes them 0 and 1. */
    file_open("tty:", 1);   /* 0: standard input */
    file_open("tty:", 2);   /* 1: standard output */
}

s32 file_open(const char* name, u32 mode) {
    if (!name) return fail(NULL, E_INVAL);
    u32 unit = 0;
    const char* rest = NULL;
    const Device* dev = device_of(name, &unit, &rest);
    if (!dev) return fail(NULL, E_NODEV);
    for (u32 fd = 0; fd < FILE_COUNT; ++fd) {
        Fcb* f = &s_files[fd];
        if (f->status & FCB_OPEN) continue;
        bios_memset(f, 0, sizeof *f);
        f->status = FCB_OPEN | (mode & 0xFFFFu);
        f->unit = unit;
        f->device = dev;
        if (dev->open && dev->open(f, rest, mode) < 0) {
            /* A driver that fails without setting a code is reported as E_NOENT. */
            const u32 error = f->error ? f->error : E_NOENT;
            f->status = 0;
            return fail(NULL, error);
        }
        return (s32)fd;
    }
    return fail(NULL, E_MFILE);
}

s32 file_seek(s32 fd, s32 offset, u32 whence) {
    Fcb* f = file_of(fd);
    if (!f) return -1;
    if (!f->device->seek) return fail(f, E_INVAL);
    const s32 pos = f->device->seek(f, offset, whence);
    if (pos < 0) return fail(f, f->error ? f->error : E_INVAL);
    /* The driver only computes the position; it is stored here, so a refused seek leaves the old
       one. */
    f->pos = (u32)pos;
    return pos;
}

s32 file_read(s32 fd, void* dst, u32 n) {
    Fcb* f = file_of(fd);
    if (!f) return -1;
    if (!dst || !f->device->read) return fail(f, E_INVAL);
    /* Advancing f->pos is left to the driver, as cdrom_read does. */
    const s32 got = f->device->read(f, dst, n);
    if (got < 0) return fail(f, f->error ? f->error : E_IO);
    return got;
}

s32 file_write(s32 fd, const void* src, u32 n) {
    Fcb* f = file_of(fd);
    if (!f) return -1;
    if (!src || !f->device->write) return fail(f, E_INVAL);
    const s32 put = f->device->write(f, src, n);
    if (put < 0) return fail(f, f->error ? f->error : E_IO);
    return put;
}

s32 file_close(s32 fd) {
    Fcb* f = file_of(fd);
    if (!f) return -1;
    if (f->device->close) f->device->close(f);
    f->status = 0;
    return fd;
}

s32 file_ioctl(s32 fd, u32 cmd, u32 arg) {
    Fcb* f = file_of(fd);
    if (!f) return -1;
    return f->device->ioctl ? f->device->ioctl(f, cmd, arg) : 0;
}

s32 file_isatty(s32 fd) {
    Fcb* f = file_of(fd);
    if (!f) return -1;
    return (f->device->flags & DEVICE_CHARACTER) ? 1 : 0;
}

s32 file_getc(s32 fd) {
    u8 c;
    /* Byte 0xFF comes back as 255, distinct from -1, which stands for both end of data and error. */
    return file_read(fd, &c, 1) == 1 ? c : -1;
}

s32 file_putc(s32 c, s32 fd) {
    const u8 b = (u8)c;
    return file_write(fd, &b, 1) == 1 ? (u8)c : -1;
}

u32 get_last_error(void) { return s_last_error; }

u32 get_file_error(s32 fd) {
    /* Closed slots answer too, as closing clears only the status. */
    return (u32)fd < FILE_COUNT ? s_files[fd].error : E_BADF;
}
