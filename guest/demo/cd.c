/* The disc: files read through the BIOS's "cdrom:" device, and the music
   played by commanding the drive directly: CD audio track 2, or the XA
   file (file 1, channel 0 of its interleaved channels) read with the
   channel filter on. Like the BIOS's own driver, the drive's answers are
   taken by polling its flag register while its interrupt line stays
   masked. */
#include "demo.h"

#define CD_INDEX REG8(0x1F801800u)
#define CD_PORT1 REG8(0x1F801801u)
#define CD_PORT2 REG8(0x1F801802u)
#define CD_PORT3 REG8(0x1F801803u)
#define I_STAT REG32(0x1F801070u)

#define CMD_GETSTAT 0x01
#define CMD_SETLOC 0x02
#define CMD_PLAY 0x03
#define CMD_PAUSE 0x09
#define CMD_SETFILTER 0x0D
#define CMD_SETMODE 0x0E
#define CMD_READS 0x1B
#define INT_DATA_END 4u
#define STAT_READING 0x20u
#define STAT_PLAYING 0x80u
#define MUSIC_TRACK 0x02   /* BCD */
#define MODE_AUDIO 0x00    /* single speed: CD audio plays at its own rate */
#define MODE_XA 0xCA       /* double speed, XA-ADPCM, channel filter, pause at the file's end */
#define XA_NAME "\\MUSIC.XA;1"
#define WAIT_LIMIT 0x20000

int cd_load_file(const char* name, void* dst, int max) {
    const int fd = open(name, 1);
    if (fd < 0) return -1;
    const int got = read(fd, dst, max);
    close(fd);
    return got;
}

static void acknowledge(void) {
    CD_INDEX = 1;
    CD_PORT3 = 0x1F;
    I_STAT = ~(1u << 2);
}

/* Sends a command and takes its first answer: the status byte, or -1
   when the drive gave none or refused. */
static int command(u8 cmd, const u8* params, int count) {
    CD_INDEX = 1;
    if (CD_PORT3 & 7) acknowledge();   /* an answer nobody took (a track's end) */
    CD_INDEX = 0;
    for (int i = 0; i < count; ++i) CD_PORT2 = params[i];
    CD_PORT1 = cmd;
    CD_INDEX = 1;
    u32 kind = 0;
    for (int i = 0; i < WAIT_LIMIT && !(kind = CD_PORT3 & 7); ++i) {
    }
    int status = -1;
    if (kind == 3 && (CD_INDEX & 0x20)) status = CD_PORT1;
    for (int i = 0; i < 16 && (CD_INDEX & 0x20); ++i) (void)CD_PORT1;
    acknowledge();
    return status;
}

static u32 s_music_on;
static int s_source;   /* MUSIC_CD or MUSIC_XA */
static int s_xa_lba = -1;

static u8 bcd(u32 v) { return (u8)((v / 10) << 4 | (v % 10)); }

/* Starts the current source from its beginning; 1 when the drive took it. */
static int play(void) {
    if (s_source == MUSIC_CD) {
        const u8 mode = MODE_AUDIO, track = MUSIC_TRACK;
        command(CMD_SETMODE, &mode, 1);
        return command(CMD_PLAY, &track, 1) >= 0;
    }
    if (s_xa_lba < 0) return 0;
    const u32 at = (u32)s_xa_lba + 150;
    const u8 filter[2] = {1, 0}, mode = MODE_XA;
    const u8 loc[3] = {bcd(at / 4500), bcd(at / 75 % 60), bcd(at % 75)};
    command(CMD_SETFILTER, filter, 2);
    command(CMD_SETMODE, &mode, 1);
    command(CMD_SETLOC, loc, 3);
    return command(CMD_READS, NULL, 0) >= 0;
}

void cd_music_start(void) {
    s_xa_lba = CdGetLbn(XA_NAME);
    s_source = MUSIC_CD;
    s_music_on = play();
    printf("demo: music %s, XA file at %d\n", s_music_on ? "playing" : "unavailable", s_xa_lba);
}

int cd_music_source(void) { return s_source; }

void cd_music_switch(void) {
    command(CMD_PAUSE, NULL, 0);
    s_source = s_source == MUSIC_CD ? MUSIC_XA : MUSIC_CD;
    s_music_on = play();
}

void cd_music_keep(void) {
    if (!s_music_on) return;
    /* The end of the track or of the file comes as a data-end interrupt. */
    CD_INDEX = 1;
    if ((CD_PORT3 & 7) == INT_DATA_END) {
        acknowledge();
        play();
        return;
    }
    const int status = command(CMD_GETSTAT, NULL, 0);
    const u32 busy = s_source == MUSIC_CD ? STAT_PLAYING : STAT_READING;
    if (status >= 0 && !(status & busy)) play();
}
