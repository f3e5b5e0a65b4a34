/* The memory card in slot 1 through the BIOS's "bu00:" device: one file
   of one block, a title sector and then the game's record. */
#include "demo.h"

#define SAVE_NAME "bu00:BECRVN-00001DEMO"
#define SAVE_MAGIC 0x4E565243u   /* "CRVN" */
#define CREATE_ONE_BLOCK (0x200 | 1 << 16)
#define SECTOR 128

static u8 s_file[2 * SECTOR] __attribute__((aligned(4)));

void card_init(void) {
    InitCARD(1);
    StartCARD();
    _bu_init();
}

int card_load(struct SaveData* out) {
    const int fd = open(SAVE_NAME, 1);
    if (fd < 0) return 0;
    const int got = read(fd, s_file, sizeof s_file);
    close(fd);
    if (got != (int)sizeof s_file) return 0;
    struct SaveData d;
    memcpy(&d, s_file + SECTOR, sizeof d);
    if (d.magic != SAVE_MAGIC) return 0;
    *out = d;
    return 1;
}

int card_save(const struct SaveData* in) {
    int fd = open(SAVE_NAME, 2);
    if (fd < 0) {
        fd = open(SAVE_NAME, CREATE_ONE_BLOCK);
        if (fd < 0) return 0;
        close(fd);
        fd = open(SAVE_NAME, 2);
        if (fd < 0) return 0;
    }
    memset(s_file, 0, sizeof s_file);
    /* The title sector: its marker, the icon's form and block count, and
       the title. */
    static const char k_title[] = "CORVANE DEMO";
    s_file[0] = 'S';
    s_file[1] = 'C';
    s_file[2] = 0x11;
    s_file[3] = 1;
    memcpy(s_file + 4, k_title, sizeof k_title);
    struct SaveData d = *in;
    d.magic = SAVE_MAGIC;
    memcpy(s_file + SECTOR, &d, sizeof d);
    const int put = write(fd, s_file, sizeof s_file);
    close(fd);
    return put == (int)sizeof s_file;
}
