/* The "cdrom:" device and the CD functions on a file of 13,056 bytes in a
   folder: read whole, in pieces after seeks from the start, the position
   and the end, into an odd address and byte by byte across a sector end;
   then its sectors by CdReadSector. Every piece is printed as its CRC-32,
   which the expected text holds as computed from the file itself. */
#include "bios.h"

#define FILE_NAME "cdrom:\\DATA\\RECORDS.TXT;1"

static u8 s_whole[16384] __attribute__((aligned(4)));
static u8 s_piece[4100] __attribute__((aligned(4)));
static u8 s_sectors[7 * 2048] __attribute__((aligned(4)));

static u32 crc32(const u8* p, int n) {
    u32 crc = 0xFFFFFFFFu;
    while (n-- > 0) {
        crc ^= *p++;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

/* Reads n bytes at the position into dst and prints how many came and
   their CRC. */
static u32 piece(int fd, const char* what, u8* dst, int n) {
    const int got = read(fd, dst, n);
    const u32 crc = crc32(dst, got);
    printf("%s: %d bytes, crc %08x\n", what, got, crc);
    return crc;
}

int main(void) {
    int fd = open(FILE_NAME, 1);
    printf("open: %d\n", fd >= 0);
    const int size = lseek(fd, 0, 2);
    printf("size: %d, back to %d\n", size, lseek(fd, 0, 0));
    RESULTS[0] = piece(fd, "whole", s_whole, sizeof s_whole);
    printf("at the end: %d\n", read(fd, s_piece, 16));

    lseek(fd, 1000, 0);
    RESULTS[1] = piece(fd, "1000 from the start", s_piece, 3000);
    printf("same as the whole file's: %d\n", RESULTS[1] == crc32(s_whole + 1000, 3000));
    lseek(fd, 96, 1);
    RESULTS[2] = piece(fd, "4096, whole sectors", s_piece, 4096);
    printf("same as the whole file's: %d\n", RESULTS[2] == crc32(s_whole + 4096, 4096));
    lseek(fd, -100, 2);
    RESULTS[3] = piece(fd, "100 before the end", s_piece, 300);
    lseek(fd, 2048, 0);
    RESULTS[4] = piece(fd, "to an odd address", s_piece + 1, 2048);
    printf("same as the whole file's: %d\n", RESULTS[4] == crc32(s_whole + 2048, 2048));

    lseek(fd, 6140, 0);
    int same = 1;
    for (int i = 0; i < 8; ++i) {
        u8 c = 0;
        same &= read(fd, &c, 1) == 1 && c == s_whole[6140 + i];
    }
    printf("byte by byte across a sector end: %d\n", same);
    const int before = lseek(fd, -1, 0);
    const int past = lseek(fd, size + 10, 0);
    printf("seek before the start: %d, past the end: %d, reads %d\n", before, past, read(fd, s_piece, 10));
    printf("close: %d\n", close(fd) == fd);

    const int lba = CdGetLbn(FILE_NAME);
    printf("CdGetLbn: same with and without the device: %d\n", lba > 16 && lba == CdGetLbn("\\DATA\\RECORDS.TXT;1"));
    printf("CdReadSector: %d\n", CdReadSector(7, lba, s_sectors));
    RESULTS[5] = crc32(s_sectors, size);
    printf("sectors: crc %08x, same as read: %d\n", RESULTS[5], RESULTS[5] == RESULTS[0]);
    printf("CdGetStatus: motor on %d\n", (CdGetStatus() & 0x02) != 0);

    fd = open("cdrom:\\data\\records.txt", 1);
    printf("letters in either case, no version: %d\n", fd >= 0);
    close(fd);
    fd = open("cdrom:\\MISSING.TXT;1", 1);
    printf("missing file: %d, errno %d\n", fd, _get_errno());
    printf("a folder: %d\n", open("cdrom:\\DATA", 1));
    printf("for writing: %d\n", open(FILE_NAME, 2));
    printf("missing: CdGetLbn %d\n", CdGetLbn("\\DATA\\NONE.TXT;1"));

    /* The drive's interrupt line unmasked: the kernel acknowledges the
       drive and delivers its events; the BIOS's own driver still works. */
    const u32 acknowledged = OpenEvent(0xF0000003u, 0x10, EV_MODE_MARK, NULL);
    const u32 completed = OpenEvent(0xF0000003u, 0x20, EV_MODE_MARK, NULL);
    EnableEvent(acknowledged);
    EnableEvent(completed);
    REG32(I_MASK) |= 1u << 2;
    REG8(0x1F801800u) = 0;
    REG8(0x1F801801u) = 0x0A;   /* Init: acknowledge, then complete */
    int first = 0, second = 0;
    for (int i = 0; i < 1000000 && !second; ++i) {
        first |= TestEvent(acknowledged);
        second |= TestEvent(completed);
    }
    printf("the drive's events: acknowledge %d, complete %d\n", first, second);
    const int motor = (CdGetStatus() & 0x02) != 0;
    printf("CdGetStatus with the line unmasked: motor on %d, line still unmasked %d\n", motor,
           (REG32(I_MASK) & 4) != 0);
    REG32(I_MASK) &= ~(1u << 2);
    return 0;
}
