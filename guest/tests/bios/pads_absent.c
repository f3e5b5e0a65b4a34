/* No pad in either port (run without --pad1): the buffers InitPAD names
   report no device (status FF) with every button released, the older
   PAD_init word has no button pressed, and a program that talks to the
   port itself reads FF for every byte with no acknowledge. */
#include "bios.h"

#define SIO_DATA 0x1F801040u
#define SIO_STAT 0x1F801044u
#define SIO_MODE 0x1F801048u
#define SIO_CTRL 0x1F80104Au
#define SIO_BAUD 0x1F80104Eu

static u8 s_pad1[34], s_pad2[34];
static u32 s_vblank;

static void wait_frames(int n) {
    while (n-- > 0) WaitEvent(s_vblank);
}

/* One byte to the selected port: its answer, plus 0x100 when the device
   acknowledged it (I_STAT bit 7, raised by CTRL bit 12). */
static u32 exchange(u32 out) {
    REG32(I_STAT) = ~0x80u;
    REG16(SIO_CTRL) = REG16(SIO_CTRL) | 0x0010;   /* acknowledge reset */
    REG8(SIO_DATA) = (u8)out;
    for (int i = 0; i < 0x2000 && !(REG16(SIO_STAT) & 2); ++i) {
    }
    const u32 in = REG8(SIO_DATA);
    u32 acked = 0;
    for (int i = 0; i < 0x100 && !acked; ++i) acked = REG32(I_STAT) & 0x80u;
    return in | (acked ? 0x100 : 0);
}

int main(void) {
    for (u32 i = 0; i < sizeof s_pad1; ++i) s_pad1[i] = s_pad2[i] = 0;
    s_pad1[1] = s_pad2[1] = 0x77;
    InitPAD(s_pad1, sizeof s_pad1, s_pad2, sizeof s_pad2);
    s_vblank = start_pads_with_vblank_event();
    wait_frames(3);
    printf("pad 1: status %02x id %02x buttons %02x%02x\n", s_pad1[0], s_pad1[1], s_pad1[3], s_pad1[2]);
    printf("pad 2: status %02x id %02x buttons %02x%02x\n", s_pad2[0], s_pad2[1], s_pad2[3], s_pad2[2]);
    RESULTS[0] = s_pad1[0] | s_pad1[1] << 8 | s_pad1[2] << 16 | (u32)s_pad1[3] << 24;
    RESULTS[1] = s_pad2[0] | s_pad2[1] << 8 | s_pad2[2] << 16 | (u32)s_pad2[3] << 24;
    StopPAD();

    u32 word = 0x12345678u;
    PAD_init(0x20000001u, &word);
    wait_frames(3);
    printf("PAD_init word %08x, PAD_dr %08x\n", word, PAD_dr());
    RESULTS[2] = word;
    StopPAD();

    /* The port by hand: select pad 1, then the poll command's bytes. */
    REG16(SIO_MODE) = 0x000D;
    REG16(SIO_BAUD) = 0x0088;
    REG16(SIO_CTRL) = 0x1003;   /* TX enable, select, acknowledge interrupt */
    printf("direct:");
    const u8 poll[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
    for (int i = 0; i < 5; ++i) {
        const u32 v = exchange(poll[i]);
        RESULTS[3 + i] = v;
        printf(" %02x%s", v & 0xFF, v & 0x100 ? "+ack" : "");
    }
    printf("\n");
    REG16(SIO_CTRL) = 0;
    return 0;
}
