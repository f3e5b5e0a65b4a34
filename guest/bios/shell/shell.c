/* The shell: the console's intro. It draws the logo and returns 0, which
   tells the boot to go on with the program. */
#include "bios_layout.h"
#include "services.h"

/* GP0 words of the logo: the screen cleared, then three bars. */
static const u32 k_logo[] = {
    0x02101830u, 0x00000000u, 0x00F00140u,   /* fill 320x240 dark blue */
    0x022080E0u, 0x00600040u, 0x00100100u,   /* bars */
    0x0240C0E0u, 0x00780040u, 0x00100100u,
    0x0260E0E0u, 0x00900040u, 0x00100100u,
};

__attribute__((section(".shell.entry"))) u32 shell_main(void) {
    gpu_gp1(0x05000000u);   /* display area at the origin */
    gpu_gp1(0x08000001u);   /* 320 x 240, NTSC, 15-bit */
    gpu_gp0_words(k_logo, sizeof k_logo / sizeof k_logo[0]);
    gpu_gp1(0x03000000u);   /* display on */
    return 0;
}
