/* The "cdrom:" device: files of the disc's ISO9660 file system, read-only,
   at any byte position. Whole sectors go by DMA straight to the caller's
   buffer when it is word-aligned and the position is on a sector start;
   the rest passes through the driver's sector cache. */
#include "cdrom.h"
#include "files.h"
#include "services.h"

#define F_LBA 0
#define F_SIZE 1
#define MODE_WRITE 2u

static s32 cdrom_open(Fcb* f, const char* path, u32 mode) {
    if (mode & MODE_WRITE) {
        f->error = E_ACCES;
        return -1;
    }
    u32 lba, size;
    if (!iso_find(path, &lba, &size)) {
        f->error = E_NOENT;
        return -1;
    }
    f->driver[F_LBA] = lba;
    f->driver[F_SIZE] = size;
    f->pos = 0;
    return 0;
}

static s32 cdrom_read(Fcb* f, void* dst, u32 n) {
    const u32 size = f->driver[F_SIZE];
    if (f->pos >= size) return 0;
    if (n > size - f->pos) n = size - f->pos;
    u8* d = dst;
    u32 left = n;
    while (left) {
        const u32 sector = f->driver[F_LBA] + f->pos / CD_SECTOR;
        const u32 offset = f->pos % CD_SECTOR;
        u32 step;
        if (offset == 0 && left >= CD_SECTOR && ((u32)d & 3) == 0) {
            step = left / CD_SECTOR * CD_SECTOR;
            if (!cd_read_sectors(sector, step / CD_SECTOR, d)) break;
        } else {
            const u8* s = cd_read_cached(sector);
            if (!s) break;
            step = CD_SECTOR - offset;
            if (step > left) step = left;
            bios_memcpy(d, s + offset, step);
        }
        d += step;
        f->pos += step;
        left -= step;
    }
    if (left == n && n) {
        f->error = E_IO;
        return -1;
    }
    return (s32)(n - left);
}

/* From the start (0), the position (1) or the end (2); a position before
   the start is refused, one past the end reads nothing. */
static s32 cdrom_seek(Fcb* f, s32 offset, u32 whence) {
    s32 base;
    switch (whence) {
    case 0: base = 0; break;
    case 1: base = (s32)f->pos; break;
    case 2: base = (s32)f->driver[F_SIZE]; break;
    default: f->error = E_INVAL; return -1;
    }
    const s32 pos = base + offset;
    if ((offset < 0 && pos > base) || (offset > 0 && pos < base) || pos < 0) {
        f->error = E_INVAL;
        return -1;
    }
    return pos;
}

const Device g_cdrom_device = {"cdrom", 0, cdrom_open, cdrom_read, 0, 0, 0, cdrom_seek};
