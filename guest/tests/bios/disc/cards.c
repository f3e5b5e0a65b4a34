/* Memory cards: the asynchronous functions and their events, then the
   card file system on slot 1: format, a two-block file written across
   its block boundary and read back, a second file, the listing, rename,
   erase and undelete. The test then reads the card image on disk. */
#include "bios.h"

#define SW_CARD 0xF4000001u
#define HW_CARD 0xF0000011u
/* 8192 + 300 bytes, so the file needs two blocks and ends partway through the second. */
#define SIZE 8492   /* a block and a bit: the write crosses into the second block */

/* Runs parallel to k_names: entry i of one describes entry i of the other, and s_sw[i] and s_hw[i]
   are opened with that same spec. */
static const u32 k_specs[4] = {0x0004, 0x0100, 0x2000, 0x8000};
static const char* const k_names[4] = {"done", "time-out", "new card", "error"};
static u32 s_sw[4], s_hw[4];
static u8 s_data[SIZE], s_back[2 * 8192], s_sector[128];

/* The i >> 8 term keeps the pattern from repeating every 256 bytes, since 31 * 256 is 0 modulo
   256: byte 0 is 7 but byte 256 is 8. Data read from the wrong sector therefore shows up. */
static u8 pattern(int i) { return (u8)(i * 31 + 7 + (i >> 8)); }

/* The event the last request ended with, as both classes saw it. */
static const char* outcome(void) {
    /* The wait is bounded, so a request that raises no event gives "nothing" instead of hanging
       the test. */
    for (int wait = 0; wait < 2000000; ++wait) {
        for (int i = 0; i < 4; ++i) {
            /* A successful TestEvent also resets the event, so each request has to be followed by
               its own outcome() call or the next one would see a stale result. */
            if (!TestEvent(s_sw[i])) continue;
            return TestEvent(s_hw[i]) ? k_names[i] : "software event only";
        }
    }
    return "nothing";
}

static void list(const char* when) {
    struct DIRENTRY d;
    printf("%s:", when);
    /* firstfile and nextfile share d, which carries the search from one entry to the next; a null
       pointer ends the listing. */
    for (struct DIRENTRY* e = firstfile("bu00:*", &d); e; e = nextfile(&d))
        printf(" %s (%d bytes, block %d)", e->name, e->size, e->head);
    printf("\n");
}

int main(void) {
    /* Interrupts stay off until the events are enabled and the card driver is started, so no
       completion can slip by unrecorded. */
    EnterCriticalSection();
    for (int i = 0; i < 4; ++i) {
        s_sw[i] = OpenEvent(SW_CARD, k_specs[i], EV_MODE_MARK, NULL);
        s_hw[i] = OpenEvent(HW_CARD, k_specs[i], EV_MODE_MARK, NULL);
        EnableEvent(s_sw[i]);
        EnableEvent(s_hw[i]);
    }
    InitCARD(1);
    StartCARD();
    _bu_init();
    ExitCriticalSection();

    /* The request is made in its own statement because C leaves the order of printf's arguments
       open, and outcome() must poll after it. */
    int r = _card_info(0x00);
    printf("info on a card never written: %d %s\n", r, outcome());
    r = _card_info(0x00);
    printf("info again: %d %s\n", r, outcome());
    r = _card_info(0x10);
    /* Read before outcome() waits, while the request to slot 2 is still under way. */
    const int busy = _card_status(0x10);
    printf("a second request while one waits: %d %d, status %d\n", r, _card_info(0x00), busy);
    printf("slot 2: %s", outcome());
    printf(", status then %d\n", _card_status(0x10));
    printf("a wrong channel: %d\n", _card_info(0x20));

    printf("format: %d\n", format("bu00:"));
    for (int i = 0; i < SIZE; ++i) s_data[i] = pattern(i);
    /* The upper half of the mode is the number of blocks to reserve, here 2; 0x200 asks for
       creation. */
    int fd = open("bu00:BASLUS-CORVANE", 0x200 | (2 << 16));
    printf("create two blocks: %d\n", fd >= 0);
    close(fd);
    fd = open("bu00:BASLUS-CORVANE", 2);
    RESULTS[0] = (u32)write(fd, s_data, SIZE);
    printf("write: %d\n", RESULTS[0]);
    close(fd);
    fd = open("bu00:BASLUS-OTHER", 0x200 | (1 << 16));
    /* 11 bytes are the ten characters and the closing NUL. */
    printf("write the other: %d\n", write(fd, "other file", 11));
    close(fd);
    fd = open("bu00:BASLUS-OTHER", 0x200 | (1 << 16));
    printf("create again: %d, errno %d\n", fd, _get_errno());

    fd = open("bu00:BASLUS-CORVANE", 1);
    /* Bytes 8000 to 8399 straddle the block boundary at 8192: 192 come from the first block and
       208 from the second. */
    lseek(fd, 8000, 0);
    int got = read(fd, s_back, 400);
    int same = got == 400;
    for (int i = 0; i < got; ++i) same &= s_back[i] == s_data[8000 + i];
    printf("read 400 at 8000: %d, same: %d\n", got, same);
    lseek(fd, 0, 0);
    got = read(fd, s_back, sizeof s_back + 100);
    same = 1;
    /* Only the SIZE bytes written are compared, since the read may also return the unwritten rest
       of the second block. */
    for (int i = 0; i < SIZE; ++i) same &= s_back[i] == s_data[i];
    printf("read the whole file: %d, the written part the same: %d\n", got, same);
    RESULTS[1] = (u32)got;
    RESULTS[2] = (u32)same;
    close(fd);

    list("files");
    r = rename("bu00:BASLUS-CORVANE", "bu00:BASLUS-RENAMED");
    printf("rename: %d, onto another file: %d\n", r, rename("bu00:BASLUS-RENAMED", "bu00:BASLUS-OTHER"));
    r = erase("bu00:BASLUS-OTHER");
    printf("erase: %d, again: %d\n", r, erase("bu00:BASLUS-OTHER"));
    list("after erase");
    printf("undelete: %d\n", undelete("bu00:BASLUS-OTHER"));
    list("after undelete");
    printf("erase: %d\n", erase("bu00:BASLUS-OTHER"));
    fd = open("bu00:NOTHING", 1);
    printf("missing: %d, errno %d\n", fd, _get_errno());

    /* Sector 64 starts at byte 64 * 128 = 8192, just after the directory block, where the first
       file created after the format has its data. */
    r = _card_read(0x00, 64, s_sector);
    printf("read a sector: %d %s", r, outcome());
    same = 1;
    for (int i = 0; i < 128; ++i) same &= s_sector[i] == s_data[i];
    printf(", the file's first: %d\n", same);
    for (int i = 0; i < 128; ++i) s_sector[i] = (u8)(255 - i);
    r = _card_write(0x00, 1023, s_sector);
    printf("write the last sector: %d %s\n", r, outcome());
    /* Cleared so that byte 5 can only come from the card: 255 - 5 = 250, printed as fa. */
    for (int i = 0; i < 128; ++i) s_sector[i] = 0;
    r = _card_read(0x00, 1023, s_sector);
    printf("read it back: %d %s", r, outcome());
    printf(", byte 5 %02x, channel %d, status %d\n", s_sector[5], _card_chan(), _card_status(0));
    RESULTS[3] = s_sector[5];
    /* Sectors run from 0 to 1023, so this is the first number out of range. */
    printf("a sector past the card: %d\n", _card_read(0x00, 1024, s_sector));
    StopCARD();
    return 0;
}
