/* The default game's overlay: the drifting sprites, drawn every frame.
   It is linked at OVERLAY_ADDR against the game's own symbols, stored on
   the disc as OVL.BIN, read into RAM at start and called through a
   pointer, so no translated module holds it: the interpreter runs it
   until the native tier takes it over. Its entry comes first. */
#include "demo.h"

#define SPRITES 6

/* Small squares cut from the texture, drifting over the screen. */
__attribute__((section(".text.entry"))) void overlay_draw_sprites(u32 frame) {
    for (int i = 0; i < SPRITES; ++i) {
        const int speed = 1 + i;
        const int x = (int)((frame * (u32)speed + (u32)i * 53) % (SCREEN_W + 16)) - 16;
        const int y = 40 + i * 28 + (isin((int)frame * 24 + i * 700) >> 9);
        gpu_sprite(x, y, 16, 16, (i & 3) * 16, (i >> 2) * 16, 0x808080);
    }
}
