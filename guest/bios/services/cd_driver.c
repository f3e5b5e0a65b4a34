/* The CD-ROM drive's driver: commands through the banked ports, answers
   taken by polling the drive's flag register while its interrupt line is
   masked, sectors moved by DMA channel 3, one sector kept in a cache. */
#include "bios_layout.h"
#include "cdrom.h"
#include "kernel.h"
#include "services.h"

#define STATUS_RESPONSE 0x20u   /* port 0: response bytes are waiting */

/* Interrupt kinds in the flag register. */
#define INT_DATA_READY 1u
#define INT_COMPLETE 2u
#define INT_ACKNOWLEDGE 3u
#define INT_DATA_END 4u
#define INT_ERROR 5u

#define CMD_GETSTAT 0x01
#define CMD_SETLOC 0x02
#define CMD_READN 0x06
#define CMD_PAUSE 0x09
#define CMD_INIT 0x0A
#define CMD_SETMODE 0x0E

#define MODE_DOUBLE_SPEED 0x80u   /* and 2048-byte sectors */
#define STAT_SHELL_OPEN 0x10u

#define REQUEST_WANT_DATA 0x80u
#define DPCR_CD_ENABLE 0x8000u
#define CHCR_BUSY 0x01000000u
#define CHCR_TO_RAM_START 0x11000000u   /* start and trigger, drive to RAM */
#define BCR_ONE_SECTOR 0x00010200u      /* one block of 512 words */

/* Polls before a wait gives up (each some 650 cycles apart, 20 us, while
   sectors come every 6,700 us): far beyond the slowest answer the drive
   gives, a pause from the end of a disc at single speed. */
#define WAIT_LIMIT 0x40000u
#define DMA_WAIT 0x10000u
#define NO_SECTOR 0xFFFFFFFFu

static u8 s_response[16];
static u32 s_disc;
static u32 s_cached_lba = NO_SECTOR;
static u8 s_cache[CD_SECTOR] __attribute__((section(".bss_hi"), aligned(4)));

ROM_FN void iso_forget(void);

/* The driver polls: the drive's line stays masked while it works. */
static u32 mask_drive(void) {
    const u32 mask = REG32(I_MASK);
    REG32(I_MASK) = mask & ~(1u << IRQ_CDROM);
    return mask & (1u << IRQ_CDROM);
}

static void unmask_drive(u32 saved) { REG32(I_MASK) |= saved; }

static void acknowledge(void) {
    REG8(CD_INDEX) = 1;
    REG8(CD_PORT3) = 0x1F;
    REG32(I_STAT) = ~(1u << IRQ_CDROM);
}

/* Waits for the drive's next interrupt and takes its response bytes,
   without acknowledging it; the kind, or 0 when none came. */
static u32 wait_interrupt(void) {
    REG8(CD_INDEX) = 1;
    u32 kind = 0;
    for (u32 i = 0; i < WAIT_LIMIT && !(kind = REG8(CD_PORT3) & 7); ++i) idle_while();
    for (u32 n = 0; kind && n < sizeof s_response && (REG8(CD_INDEX) & STATUS_RESPONSE); ++n)
        s_response[n] = (u8)REG8(CD_PORT1);
    return kind;
}

/* The next answer to a command, passing over data interrupts of a read
   that was still going when the command went out. */
static u32 answer(void) {
    for (u32 tries = 0; tries < 4; ++tries) {
        const u32 kind = wait_interrupt();
        acknowledge();
        if (kind != INT_DATA_READY && kind != INT_DATA_END) return kind;
    }
    return 0;
}

/* A command and its first answer, and its second when `second` is set:
   the kind of the last answer (0 when the drive did not answer). */
static u32 command(u32 cmd, const u8* params, u32 count, u32 second) {
    REG8(CD_INDEX) = 1;
    if (REG8(CD_PORT3) & 7) acknowledge();   /* an answer nobody took */
    REG8(CD_INDEX) = 0;
    for (u32 i = 0; i < count; ++i) REG8(CD_PORT2) = params[i];
    REG8(CD_PORT1) = (u8)cmd;
    u32 kind = answer();
    if (kind == INT_ACKNOWLEDGE && second) kind = answer();
    return kind;
}

u32 cd_init(void) {
    const u32 saved = mask_drive();
    s_cached_lba = NO_SECTOR;
    iso_forget();
    sys_deq_int_rp(0, &g_cdrom_element);
    sys_enq_int_rp(0, &g_cdrom_element);
    s_disc = 0;
    if (command(CMD_INIT, NULL, 0, 1) == INT_COMPLETE && !(s_response[0] & STAT_SHELL_OPEN)) {
        const u8 mode = MODE_DOUBLE_SPEED;
        s_disc = command(CMD_SETMODE, &mode, 1, 0) == INT_ACKNOWLEDGE;
    }
    unmask_drive(saved);
    return s_disc;
}

u32 cd_remove(void) {
    sys_deq_int_rp(0, &g_cdrom_element);
    return 1;
}

u32 cd_disc_present(void) { return s_disc; }

s32 cd_get_status(void) {
    const u32 saved = mask_drive();
    const u32 kind = command(CMD_GETSTAT, NULL, 0, 0);
    unmask_drive(saved);
    return kind == INT_ACKNOWLEDGE ? s_response[0] : -1;
}

/* Moves the sector the drive holds to dst (word-aligned). */
static u32 dma_sector(void* dst) {
    REG8(CD_INDEX) = 0;
    REG8(CD_PORT3) = REQUEST_WANT_DATA;
    REG32(DMA_DPCR) |= DPCR_CD_ENABLE;
    REG32(DMA_CD_MADR) = (u32)dst & 0x00FFFFFFu;
    REG32(DMA_CD_BCR) = BCR_ONE_SECTOR;
    REG32(DMA_CD_CHCR) = CHCR_TO_RAM_START;
    u32 ok = 0;
    for (u32 i = 0; i < DMA_WAIT && !(ok = !(REG32(DMA_CD_CHCR) & CHCR_BUSY)); ++i) idle_moment();
    if (!ok) REG32(DMA_CD_CHCR) = 0;
    REG8(CD_INDEX) = 0;
    REG8(CD_PORT3) = 0;
    return ok;
}

static u8 bcd(u32 v) { return (u8)((v / 10) << 4 | (v % 10)); }

/* Sector after sector from Setloc and ReadN on, each moved as its data
   interrupt comes; then Pause. */
static u32 read_run(u32 lba, u32 count, u8* dst) {
    const u32 at = lba + 150;
    const u8 loc[3] = {bcd(at / 4500), bcd(at / 75 % 60), bcd(at % 75)};
    u32 ok = command(CMD_SETLOC, loc, 3, 0) == INT_ACKNOWLEDGE && command(CMD_READN, NULL, 0, 0) == INT_ACKNOWLEDGE;
    const u32 direct = ((u32)dst & 3) == 0;
    if (!direct) s_cached_lba = NO_SECTOR;   /* the cache becomes the bounce buffer */
    while (ok && count) {
        const u32 kind = wait_interrupt();
        if (kind == INT_DATA_READY) {
            ok = dma_sector(direct ? dst : s_cache);
            if (ok && !direct) bios_memcpy(dst, s_cache, CD_SECTOR);
            dst += CD_SECTOR;
            --count;
        } else if (kind == 0 || kind == INT_ERROR || kind == INT_DATA_END) {
            ok = 0;
        }
        acknowledge();
    }
    command(CMD_PAUSE, NULL, 0, 1);
    return ok;
}

u32 cd_read_sectors(u32 lba, u32 count, void* dst) {
    if (count == 0) return 1;
    if (!dst) return 0;
    const u32 saved = mask_drive();
    const u32 ok = read_run(lba, count, dst);
    unmask_drive(saved);
    return ok;
}

const u8* cd_read_cached(u32 lba) {
    if (lba == s_cached_lba) return s_cache;
    s_cached_lba = NO_SECTOR;
    if (!cd_read_sectors(lba, 1, s_cache)) return NULL;
    s_cached_lba = lba;
    return s_cache;
}

s32 cd_read_sector_call(s32 count, s32 lba, void* dst) {
    if (count < 0 || lba < 0 || !dst) return -1;
    return cd_read_sectors((u32)lba, (u32)count, dst) ? count : -1;
}
