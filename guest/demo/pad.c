/* Pads: the BIOS reads both ports at every VBlank into these buffers
   (status, id, then the buttons, active low). */
#include "demo.h"

static u8 s_pad1[34], s_pad2[34];

void pad_init(void) {
    InitPAD(s_pad1, sizeof s_pad1, s_pad2, sizeof s_pad2);
    StartPAD();
    ChangeClearPAD(0);
}

u32 pad_buttons(void) {
    if (s_pad1[0] != 0) return 0;
    return ~((u32)s_pad1[2] | (u32)s_pad1[3] << 8) & 0xFFFFu;
}
