/* Pads read by the BIOS at each VBlank into the buffers InitPAD names,
   with the runner pressing buttons from a script (pads.pad): every change
   of the first pad's buffer is printed as it is seen, then the older
   PAD_init/PAD_dr interface reads the script's last press. The second
   port has no pad. */
#include "bios.h"

static u8 s_pad1[34], s_pad2[34];
static u32 s_vblank;

static void wait_frame(void) { WaitEvent(s_vblank); }

static u32 pad1_word(void) { return s_pad1[0] | s_pad1[1] << 8 | s_pad1[2] << 16 | (u32)s_pad1[3] << 24; }

int main(void) {
    s_pad1[1] = s_pad2[1] = 0x77;
    InitPAD(s_pad1, sizeof s_pad1, s_pad2, sizeof s_pad2);
    printf("before the first VBlank: %02x %02x\n", s_pad1[0], s_pad2[0]);
    s_vblank = start_pads_with_vblank_event();

    /* Status, ID, then the buttons (active low): nothing, cross, start
       with up, then L1, R2 and triangle, then nothing again. */
    u32 last = 0xFFFFFFFFu;
    int changes = 0;
    for (int frame = 0; frame < 400 && changes < 5; ++frame) {
        wait_frame();
        const u32 now = pad1_word();
        if (now == last) continue;
        last = now;
        RESULTS[changes++] = now;
        printf("pad 1: status %02x id %02x buttons %02x%02x\n", s_pad1[0], s_pad1[1], s_pad1[3], s_pad1[2]);
    }
    printf("pad 2: status %02x, id untouched %02x\n", s_pad2[0], s_pad2[1]);
    StopPAD();

    u32 word = 0x12345678u;
    printf("PAD_init with another type: %d\n", PAD_init(0x10000000u, &word));
    const int started = PAD_init(0x20000001u, &word);
    printf("PAD_init: %d, word cleared %08x\n", started, word);
    for (int frame = 0; frame < 400 && word == 0; ++frame) wait_frame();
    printf("PAD_init word: %08x, PAD_dr: %08x\n", word, PAD_dr());
    RESULTS[5] = word;
    StopPAD();
    return 0;
}
